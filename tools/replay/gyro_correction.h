// What a camera application does to its gyro samples before they go into a
// statistics record: the calibration of the gyro against the picture. The
// set-up files of eis-replay, eis-render and eis-stabilise carry it as a
// "gyro_correction" block beside the setup record's own keys:
//
//   "gyro_correction": {
//     "offset_ms": 1.25,          camera time of a sample minus its stamp
//     "axes": "x,-z,y",           corrected axis i is this signed raw axis
//     "rotation_deg": [0.1, -0.3, 0.05],  then this small turn (rotation vector)
//     "scale": 1.01,              then this factor on every rate
//     "drift_ppm": 120            the camera's clock gains this much on the gyro's
//   }
//
// and "sample_shift": whole samples, handed to the library with every
// statistics record (sensor type 0); "calibration": eis-calibrate's report,
// not read back.
#pragma once

#include <array>
#include <string>

#include <nlohmann/json_fwd.hpp>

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

// "x,-z,y" and back; parse throws replay_error for anything but a signed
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

struct setup_extras {
    gyro_correction correction;
    int sample_shift = 0; // -128 .. 127
};

// The keys a set-up file may hold beside the setup record's fields.
bool is_setup_extra(const std::string &key);

// Reads the extras of a set-up document (an object); throws replay_error
// naming the source and the key for a bad value or an unknown key.
setup_extras read_setup_extras(const nlohmann::json &document, const std::string &source);
setup_extras read_setup_extras_file(const std::string &path);

nlohmann::json gyro_correction_json(const gyro_correction &c);
