// The lens from features seen in two frames and the camera's known turn
// between them: where a ray lands at one radius in the first frame and at
// another in the second ties the radius-to-angle curve down at both, and the
// optical centre with it.
//
// The model: the image radius of a ray at angle t from the axis is an odd
// polynomial r(t) = a1 t + a3 t^3 + ... + a11 t^11 (pixels, t in radians). Odd,
// because a lens is symmetric about its axis and smooth through it; six
// terms follow lenses from a mildly barrelled rectilinear one to an
// orthographic fisheye (r = f sin t) within a hundredth of a pixel over 80
// degrees. The curve must rise: its slope is held above a twentieth of the
// start's focal length at every degree out to the farthest feature, and the
// table goes on beyond it along the curve's tangent there (a polynomial
// beyond its data can turn anywhere), so that no fit can fold the picture.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "calibration_model.h"
#include "gyro_path.h"
#include "joint_fit.h"
#include "lens_curve.h"

namespace shake {

// One feature at (xa, ya) in a frame and at (xb, yb) in a later one, pixel
// centres, and the camera's turn between the two moments that saw it: a
// rotation vector (radians, camera axes x right, y down, z forward) taking
// the ray of a to the ray of b. `group` names the frame pair: the features
// of one pair share its tracking and timing errors, so the error bars count
// pairs, not features, as the independent evidence.
struct lens_observation {
    double xa = 0.0, ya = 0.0, xb = 0.0, yb = 0.0;
    std::array<double, 3> turn{0.0, 0.0, 0.0};
    int group = 0;
    // For the fit that times the turns itself (lens_timing): the first
    // frame of the pair and the sensor rows a and b were exposed on.
    int frame = 0;
    double row_a = 0.0, row_b = 0.0;
};

constexpr int lens_terms = lens_curve::terms;
using lens_polynomial = std::array<double, lens_terms>; // a1, a3, ..., a11

double lens_radius(const lens_polynomial &a, double angle_rad);
double lens_slope(const lens_polynomial &a, double angle_rad); // px per radian
// The angle whose radius is r, on the rising part from the axis; r beyond
// the curve's highest point gives that point's angle.
double lens_angle(const lens_polynomial &a, double radius_px);

struct lens_fit_start {
    int width = 0, height = 0;             // the picture, pixels
    double center_x = 0.0, center_y = 0.0; // pixel-centre convention
    double focal_px = 0.0;                 // the start: an equidistant lens of this focal length
    // Fit a factor on the turns and a small rotation of their axes too (the
    // gyro's scale and alignment, when the turns come from a fit that took
    // another lens); held at 1 and 0 otherwise.
    bool fit_turn_errors = false;
    // Fitting again from a fitted lens: its curve (all zero: the
    // equidistant one of focal_px) and the slope floor's reach in the first
    // solve, degrees (0 for a lens of unknown field).
    lens_polynomial curve{};
    int first_reach_deg = 0;
};

// The one fit of the lens with the timing and the gyro's errors: the turns
// are not given but come from the gyro path at the fitted offset, readout,
// drift, scale and alignment, each feature on its own rows (the camera
// model of calibration_model.h with the lens in place of the equidistant
// one). The lens's curve carries its focal length (a1), so that the gyro's
// scale is the only factor on the turns: what separates the two is roll,
// which moves every point by its radius whatever the lens, and the way a
// turn across the view moves points far out; where the clip has little of
// either, the scale's error bar says so and, through the covariance, every
// entry's does too.
//
// The path may be the gyro's trace already resampled at an offset and drift
// (path_offset_ms, path_drift_ppm), as a set-up's gyro correction resamples
// it for the library: the rates linear between samples taken at shifted
// stamps are the recorded ones smoothed, by up to a few tenths of a percent
// at a few hertz, and a fit that reads the recorded path at shifted times
// takes that smoothing for a smaller gyro scale. The fit reads such a path
// at the fitted values' times relative to those it was resampled at.
struct lens_timing {
    const gyro_path *path = nullptr;
    const fit_camera *camera = nullptr;
    double path_offset_ms = 0.0, path_drift_ppm = 0.0;
    fit_values start;                         // its focal length is not used (the curve's a1 is)
    std::array<bool, fit_value_count> held{}; // held at start; the focal length's flag is not used
};

struct lens_fit_result {
    bool ok = false;
    std::string why; // when not ok
    lens_polynomial curve{};
    double center_x = 0.0, center_y = 0.0; // pixel-centre convention
    double sigma_center_x = 0.0, sigma_center_y = 0.0;
    // The factor on the given turns that fits best: how far the gyro's
    // scale the turns were taken with is still off.
    double turn_scale = 1.0, sigma_turn_scale = 0.0;
    // And the small rotation (vector, radians, camera axes) that turns the
    // given turns' axes: how far the gyro's alignment is still off.
    std::array<double, 3> turn_tilt{0.0, 0.0, 0.0}, sigma_turn_tilt{0.0, 0.0, 0.0};
    // The table as the set-up carries it: entry i the radius at i degrees,
    // out to a degree or more past the picture's farthest corner from the
    // fitted centre; lens_fov twice the last entry's angle.
    double fov_deg = 0.0;
    std::vector<double> radius_px, sigma_px;
    // An entry outside the radii the features covered follows from the
    // curve's shape alone.
    std::vector<bool> extrapolated;
    double covered_min_px = 0.0, covered_max_px = 0.0;
    // The farthest feature's angle: out to it the table follows the curve,
    // beyond it the curve's tangent there.
    double covered_angle_deg = 0.0;
    double rms_px = 0.0; // transfer error over the observations at the fit
    double median_px = 0.0;
    int observations = 0, groups = 0;
    // With lens_timing: the fitted timing and gyro errors (the focal length
    // is the start's) and their standard errors (0 where held).
    bool timed = false;
    fit_values timing, timing_sigma;
};

// Robust (Huber) least squares by Ceres on the transfer error both ways
// between the two frames; with fit_turn_errors, one factor on every turn and
// one small rotation of their axes fitted beside the lens. Needs observations of at least 3 groups.
lens_fit_result fit_lens(const std::vector<lens_observation> &observations, const lens_fit_start &start);

// The same fit with the turns timed by the fit itself (lens_timing), every
// value at once; start.fit_turn_errors is not used (the gyro's scale and
// alignment are among the timing's values).
lens_fit_result fit_lens_and_timing(const std::vector<lens_observation> &observations, const lens_fit_start &start,
                                    const lens_timing &timing);

// The set-up's table of a fitted curve: out.curve, the centre and the
// covered radii set, edge the farthest observation's angle (radians), cov
// the covariance of the fitted values with the curve's terms first, the
// picture width x height pixels. Fills the table, its standard errors and
// fov_deg and sets ok, or says why not. For any source of observations of
// the same model.
void tabulate_lens_fit(lens_fit_result &out, double edge_rad, const Eigen::MatrixXd &cov, int width, int height);

// The fit as the calibration report keeps it.
nlohmann::json lens_fit_json(const lens_fit_result &fit);

// Writes lens_mode, lens_fov, lens_radius_count, lens_radius_table and the
// optical centre (the set-up's pixel-edge convention) into a set-up document.
void put_fitted_lens(nlohmann::json &document, const lens_fit_result &fit);

} // namespace shake
