// What a camera application does to its gyro samples before they go into a
// statistics record: the calibration of the gyro against the picture. A
// set-up file carries it as a "gyro_correction" block beside the setup
// record's own keys (setup_file.h):
//
//   "gyro_correction": {
//     "offset_ms": 1.25,          camera time of a sample minus its stamp
//     "axes": "x,-z,y",           corrected axis i is this signed raw axis
//     "rotation_deg": [0.1, -0.3, 0.05],  then this small turn (rotation vector)
//     "scale": 1.01,              then this factor on every rate
//     "drift_ppm": 120            the camera's clock gains this much on the gyro's
//   }
#pragma once

#include <array>
#include <string>

#include "trace_csv.h"

struct gyro_correction {
    double offset_ms = 0.0;
    // axes[i]: 1-based raw axis (x 1, y 2, z 3) read for corrected axis i,
    // negative for a reversed axis.
    std::array<int, 3> axes{1, 2, 3};
    std::array<double, 3> rotation_deg{0.0, 0.0, 0.0};
    double scale = 1.0;
    double drift_ppm = 0.0;
};

bool is_identity(const gyro_correction &c);

// 3 x 3 matrix, row after row, that turns raw rates into corrected ones
// (scale included).
std::array<double, 9> correction_matrix(const gyro_correction &c);

// "x,-z,y" and back; parse throws tool_error for anything but a signed
// permutation of x, y and z.
std::string axes_text(const std::array<int, 3> &axes);
std::array<int, 3> parse_axes(const std::string &text, const std::string &source);

// The trace as the camera's clock and axes see it, at the trace's own
// stamps: the corrected rate at stamp t is the matrix times the raw rate at
// the stamp that maps to t, t0 + (t - t0 - offset) / (1 + drift), where t0
// is the first stamp (rates held beyond the ends). The frames keep their
// place against the first stamp, so the offset moves the motion, not the
// frames.
gyro_trace apply_gyro_correction(const gyro_trace &trace, const gyro_correction &c);
