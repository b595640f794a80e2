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

// Throws tool_error with the fit's reason when it finds no lens. truth: the
// camera a rendered clip shows (clip.json), compared entry by entry.
lens_calibration calibrate_lens(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                const gyro_path &aligned, const fit_camera &camera, const fit_values &values,
                                double start_focal_px, const std::optional<camera_geometry> &truth);

// The lens and the timing, alignment and scale of `fit` (the equidistant
// joint fit, updated in place) together: a lens fit on the fit's turns, the
// joint fit again on the tracks mapped through that lens onto an
// equidistant one about its centre (so that the equidistant model fits them
// exactly), and the lens fit again on the new turns, its scale and tilt
// folded into the fit.
lens_calibration calibrate_lens_and_timing(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                           const gyro_path &aligned, const fit_camera &camera, fit_result &fit,
                                           double nominal_focal_px, bool hold_drift,
                                           const std::optional<camera_geometry> &truth);

// The gyro's scale and alignment with the lens fit's corrections of the
// turns folded in (the lens fit pins both better than the equidistant fit
// that took another lens): into the fit's values and standard errors, both
// marked resolved.
void apply_turn_corrections(const lens_fit_result &lens, fit_result &fit);

} // namespace shake
