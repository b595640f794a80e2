// The joint fit of every value at once over the tracks of the chosen frame
// pairs: robust (Huber) least squares on the reprojection error, by Ceres.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "calibration_model.h"
#include "feature_tracks.h"
#include "gyro_path.h"

namespace shake {

// The values of calibration_model.h, and their standard errors.
struct fit_values {
    double offset_ms = 0.0;
    double readout_ms = 0.0;
    double focal_px = 0.0;
    std::array<double, 3> rotation{0.0, 0.0, 0.0}; // radians
    double scale = 1.0;
    double drift_ppm = 0.0;
};

enum fit_value_index { fit_offset, fit_readout, fit_focal, fit_rotation, fit_scale, fit_drift, fit_value_count };

struct fit_result {
    fit_values values;
    fit_values sigma;            // one standard error each; infinite where the data say nothing
    std::array<bool, fit_value_count> resolved{};
    std::array<std::string, fit_value_count> why{}; // for a value not resolved
    std::array<bool, fit_value_count> held{};       // held at the start value in the last round
    double rms_px = 0.0, median_px = 0.0;          // over the tracks used, at the fitted values
    double cost = 0.0;                             // the robust cost per track at the solution
    // How far a change of each value by its bound (offset 0.1 ms, readout
    // 1 %, focal length 0.5 %, rotation 0.3 degrees about the least-seen
    // axis, scale 1 %, drift 5 ppm) moves the tracks, RMS px per track.
    std::array<double, fit_value_count> reach_px{};
    int tracks = 0, pairs = 0;
    int iterations = 0;
};

// Residual of the tracks at given values: RMS and median of the error
// length, pixels.
void reprojection_error(const std::vector<pair_tracks> &pairs, const std::vector<int> &use, const gyro_path &path,
                        const fit_camera &camera, const fit_values &v, double &rms, double &median);

// Fits from `start` over the pairs whose indices `use` lists. A value
// whose standard error says the data cannot pin it down is held at its
// start and the rest fitted again; one that moves the tracks too little
// (reach_px) is reported as not resolved but stays in the fit; hold_drift
// holds the drift from the start (a clip too short to show it).
fit_result joint_fit(const std::vector<pair_tracks> &pairs, const std::vector<int> &use, const gyro_path &path,
                     const fit_camera &camera, const fit_values &start, bool hold_drift);

} // namespace shake
