// eis-calibrate --lens table: the lens table and optical centre from the
// clip's tracks and the gyro's turns at the fitted timing and alignment,
// into the set-up and its report.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "calibration_model.h"
#include "camera_geometry.h"
#include "feature_tracks.h"
#include "gyro_correction.h"
#include "gyro_path.h"
#include "joint_fit.h"
#include "lens_fit.h"

namespace shake {

struct lens_calibration {
    lens_fit_result fit;
    std::string report;  // lines for standard output
    nlohmann::json block; // the calibration report's "lens"
};

// The report's lines on a lens fit (the table's every tenth entry, the
// centre, with a rendered clip's truth the errors against it) and the
// calibration report's block, whatever observations it was fitted on.
std::string describe_lens_fit(const lens_fit_result &fit, const std::optional<camera_geometry> &truth,
                              nlohmann::json &block);

// The lens and the timing, the gyro's scale and alignment of `fit` (the
// equidistant joint fit, updated in place) in one fit from it
// (fit_lens_and_timing), on the trace in the fit's axis order (`aligned`). Throws tool_error with the reason when it finds no
// lens, or none whose size the clip pins. truth: the camera a rendered clip
// shows (clip.json), compared entry by entry.
lens_calibration calibrate_lens_and_timing(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                           const gyro_trace &aligned, const fit_camera &camera, fit_result &fit,
                                           double nominal_focal_px, bool hold_drift,
                                           const std::optional<camera_geometry> &truth);

} // namespace shake
