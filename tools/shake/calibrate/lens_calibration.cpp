#include "lens_calibration.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "lens_tracks.h"
#include "joint_fit.h"
#include "tool_error.h"

namespace shake {

namespace {

constexpr double degree = 3.14159265358979323846 / 180.0;
// A lens whose size the clip cannot pin to a few tenths of a percent, or
// that moves the gyro's scale by more than a lens mismatch can explain, is
// no lens to write.
constexpr double max_scale_sigma = 0.003;
constexpr double max_scale_change = 0.15;

std::string line(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char *format, ...)
{
    char b[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(b, sizeof b, format, args);
    va_end(args);
    return b;
}

} // namespace

std::string describe_lens_fit(const lens_fit_result &f, const std::optional<camera_geometry> &truth,
                              nlohmann::json &block)
{
    block = lens_fit_json(f);
    std::ostringstream r;
    r << line("lens table       %d entries, one per degree to %g degrees; features cover %.1f .. %.1f px "
              "(to %.1f degrees), residual %.3f px RMS\n",
              static_cast<int>(f.radius_px.size()), f.fov_deg / 2, f.covered_min_px, f.covered_max_px,
              f.covered_angle_deg, f.rms_px);
    r << line("optical centre   %.2f, %.2f px (+/- %.2f, %.2f)", f.center_x + 0.5, f.center_y + 0.5,
              f.sigma_center_x, f.sigma_center_y);
    if (truth)
        r << line(", truth %.2f, %.2f, error %.2f, %.2f", truth->center_x + 0.5, truth->center_y + 0.5,
                  f.center_x - truth->center_x, f.center_y - truth->center_y);
    r << "\n";
    double worst = 0.0, sum = 0.0;
    int covered = 0;
    nlohmann::json &entries = block["entries"];
    for (size_t i = 0; i < f.radius_px.size(); ++i) {
        const bool shown = i % 10 == 0 || i + 1 == f.radius_px.size();
        double error = NAN;
        if (truth) {
            error = f.radius_px[i] - lens_radius_at_angle(truth->lens, static_cast<double>(i) * degree);
            entries[i]["truth_px"] = f.radius_px[i] - error;
            if (!f.extrapolated[i]) {
                worst = std::max(worst, std::fabs(error));
                sum += error * error;
                ++covered;
            }
        }
        if (!shown)
            continue;
        r << line("  %2zu deg %9.2f px +/- %6.3f", i, f.radius_px[i], f.sigma_px[i]);
        if (truth)
            r << line("  truth %9.2f  error %7.3f", f.radius_px[i] - error, error);
        r << (f.extrapolated[i] ? "  (extrapolated)\n" : "\n");
    }
    if (truth && covered > 0) {
        r << line("lens against the truth: covered entries worst %.3f px, RMS %.3f px\n", worst,
                  std::sqrt(sum / covered));
        block["truth_worst_px"] = worst;
        block["truth_rms_px"] = std::sqrt(sum / covered);
    }
    return r.str();
}

lens_calibration calibrate_lens(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                const gyro_path &aligned, const fit_camera &camera, const fit_values &values,
                                double start_focal_px, const std::optional<camera_geometry> &truth)
{
    lens_calibration out;
    // The turns come from a fit that took the equidistant lens: the gyro's
    // scale and alignment are fitted again with the lens.
    lens_fit_start start{camera.width, camera.height, camera.center_x, camera.center_y, start_focal_px, true};
    out.fit = fit_lens(lens_observations(pairs, use, aligned, camera, values), start);
    const lens_fit_result &f = out.fit;
    if (!f.ok)
        throw tool_error("cannot resolve the lens: " + f.why);
    // The lens's size follows the gyro's scale, which only turns about the
    // optical axis pin down: without them the lens is as wrong as the scale.
    if (start.fit_turn_errors && (!(f.sigma_turn_scale <= max_scale_sigma) ||
                                  !(std::fabs(f.turn_scale - 1.0) <= max_scale_change)))
        throw tool_error(line("cannot resolve the lens: the tracks pin the gyro's scale, and with it the lens's "
                              "size, only to %.2f %% (%.2f %% from the fit without the lens); record while "
                              "turning the camera about all three axes, rolling it too",
                              100.0 * f.sigma_turn_scale, 100.0 * (f.turn_scale - 1.0)));
    std::ostringstream r;
    r << describe_lens_fit(f, truth, out.block);
    r << "note: with the lens table the set-up keeps its focal length, which only scales the ideal picture; "
         "the focal length above is the equidistant lens's best fit\n";
    out.report = r.str();
    return out;
}

void apply_turn_corrections(const lens_fit_result &lens, fit_result &fit)
{
    fit_values &v = fit.values;
    v.scale *= lens.turn_scale;
    fit.sigma.scale = v.scale * lens.sigma_turn_scale;
    // The tilt turns the camera-axes turns (camera = P gyro, gyro_to_camera);
    // in gyro axes it is P^T tilt, applied after the fit's own rotation.
    const double *t = lens.turn_tilt.data();
    const double tilt_gyro[3] = {-t[2], t[0], -t[1]};
    double qt[4], qr[4], q[4], r[3];
    quat_from_vector(tilt_gyro, qt);
    quat_from_vector(v.rotation.data(), qr);
    quat_multiply(qt, qr, q);
    vector_from_quat(q, r);
    v.rotation = {r[0], r[1], r[2]};
    const double *st = lens.sigma_turn_tilt.data();
    fit.sigma.rotation = {st[2], st[0], st[1]};
    fit.resolved[fit_scale] = fit.resolved[fit_rotation] = true;
    fit.why[fit_scale].clear();
    fit.why[fit_rotation].clear();
}

namespace {

// The tracks as an equidistant lens of focal length f about the lens's
// centre would show them.
std::vector<pair_tracks> equidistant_tracks(const std::vector<pair_tracks> &pairs, const lens_fit_result &lens,
                                            double f)
{
    std::vector<pair_tracks> out = pairs;
    auto remap = [&](cv::Point2f &p) {
        const double dx = p.x - lens.center_x, dy = p.y - lens.center_y, r = std::hypot(dx, dy);
        if (r < 1e-9)
            return;
        // On the curve out to the farthest feature, on its tangent beyond.
        const double edge = lens.covered_angle_deg * degree;
        const double edge_r = lens_radius(lens.curve, edge);
        double t = r <= edge_r ? lens_angle(lens.curve, r) : edge + (r - edge_r) / lens_slope(lens.curve, edge);
        const double k = f * t / r;
        p.x = static_cast<float>(lens.center_x + k * dx);
        p.y = static_cast<float>(lens.center_y + k * dy);
    };
    for (pair_tracks &p : out) {
        // The rows' exposure times stay those of the sensor rows.
        for (size_t i = 0; i < p.a.size(); ++i) {
            p.row_a.push_back(p.a[i].y);
            p.row_b.push_back(p.b[i].y);
            remap(p.a[i]);
            remap(p.b[i]);
        }
    }
    return out;
}

} // namespace

lens_calibration calibrate_lens_and_timing(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                           const gyro_path &aligned, const fit_camera &camera, fit_result &fit,
                                           double nominal_focal_px, bool hold_drift,
                                           const std::optional<camera_geometry> &truth)
{
    const double f = fit.resolved[fit_focal] ? fit.values.focal_px : nominal_focal_px;
    lens_calibration first = calibrate_lens(pairs, use, aligned, camera, fit.values, f, truth);
    fit_result start = fit;
    apply_turn_corrections(first.fit, start);
    fit_camera about_lens = camera;
    about_lens.center_x = first.fit.center_x;
    about_lens.center_y = first.fit.center_y;
    fit_values from = start.values;
    from.focal_px = f;
    fit_result again = joint_fit(equidistant_tracks(pairs, first.fit, f), use, aligned, about_lens, from, hold_drift);
    // The offset's verdict (rival offsets of repeating motion) stays the
    // first fit's.
    again.resolved[fit_offset] = again.resolved[fit_offset] && fit.resolved[fit_offset];
    if (!fit.resolved[fit_offset])
        again.why[fit_offset] = fit.why[fit_offset];
    fit = again;
    lens_calibration out = calibrate_lens(pairs, use, aligned, camera, fit.values, f, truth);
    apply_turn_corrections(out.fit, fit);
    return out;
}

} // namespace shake
