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
// A lens whose size the clip cannot pin to a few tenths of a percent is no
// lens to write: a table a few tenths of a percent too large moves the
// picture's edge by several pixels.
constexpr double max_size_sigma = 0.003;
// The fit resamples the trace again when its offset and drift move the
// stamps by more than this share of a sample from those it was resampled at.
constexpr double resample_share = 0.002;
// The model's error floor on an entry, a share of its radius, and on the
// optical centre, the same share of the picture's half diagonal.
constexpr double entry_floor_share = 5e-5;
// The fit searches the gyro's scale within this factor either way; a scale
// at the end is no fit.
constexpr double max_scale_factor = 1.99;
// Beyond these the gyro's scale and alignment are no use to a camera team
// (the equidistant fit's limits).
constexpr double max_scale_sigma = 0.02;
constexpr double max_rotation_sigma = 0.5 * degree;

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
    double worst = 0.0, sum = 0.0, worst_sigmas = 0.0;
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
                if (f.sigma_px[i] > 0.0)
                    worst_sigmas = std::max(worst_sigmas, std::fabs(error) / f.sigma_px[i]);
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
        r << line("lens against the truth: covered entries worst %.3f px, RMS %.3f px, at most %.1f sigma\n",
                  worst, std::sqrt(sum / covered), worst_sigmas);
        block["truth_worst_px"] = worst;
        block["truth_rms_px"] = std::sqrt(sum / covered);
        block["truth_worst_sigmas"] = worst_sigmas;
    }
    return r.str();
}

namespace {

// The fitted lens's report lines and block, against a rendered clip's truth.
void report_lens(const std::optional<camera_geometry> &truth, lens_calibration &out)
{
    out.report = describe_lens_fit(out.fit, truth, out.block) +
                 "note: with the lens table the set-up keeps its focal length, which only scales the ideal "
                 "picture; the focal length above is the equidistant lens's best fit\n";
}

// How well the covered entries are known: the largest standard error of
// one as a share of its radius. The lens's size follows the gyro's scale
// where the clip cannot tell them apart, and the covariance carries that
// into every entry.
double size_sigma(const lens_fit_result &f)
{
    double worst = 0.0;
    for (size_t i = 1; i < f.radius_px.size(); ++i)
        if (!f.extrapolated[i] && f.radius_px[i] > 0.0)
            worst = std::max(worst, f.sigma_px[i] / f.radius_px[i]);
    return worst;
}

// The timing and the gyro's errors of the one fit into the equidistant
// fit's result, where they were free; the gyro's scale and alignment are
// the lens's to pin and are judged on its fit's error bars, the rest keep
// the equidistant fit's verdicts (reach, rival offsets).
void take_timing(const lens_fit_result &lens, const std::array<bool, fit_value_count> &held, fit_result &fit)
{
    const fit_values &v = lens.timing, &e = lens.timing_sigma;
    if (!held[fit_offset])
        fit.values.offset_ms = v.offset_ms, fit.sigma.offset_ms = e.offset_ms;
    if (!held[fit_readout])
        fit.values.readout_ms = v.readout_ms, fit.sigma.readout_ms = e.readout_ms;
    if (!held[fit_drift])
        fit.values.drift_ppm = v.drift_ppm, fit.sigma.drift_ppm = e.drift_ppm;
    fit.values.scale = v.scale;
    fit.sigma.scale = e.scale;
    fit.values.rotation = v.rotation;
    fit.sigma.rotation = e.rotation;
    fit.resolved[fit_scale] = e.scale <= max_scale_sigma;
    fit.why[fit_scale] = fit.resolved[fit_scale] ? "" : line("standard error %.3g", e.scale);
    const double rotation_sigma = std::max({e.rotation[0], e.rotation[1], e.rotation[2]});
    fit.resolved[fit_rotation] = rotation_sigma <= max_rotation_sigma;
    fit.why[fit_rotation] =
        fit.resolved[fit_rotation] ? "" : line("standard error %.3g deg", rotation_sigma / degree);
    fit.rms_px = lens.rms_px;
    fit.median_px = lens.median_px;
}

// The model's own error floor, in quadrature with the fit's standard
// errors: what remains on rendered clips of known truth with ample motion
// (docs/calibration.md), where the fit's own error bars alone fell short by
// up to four times.
void add_error_floor(const fit_camera &camera, lens_fit_result &f)
{
    for (size_t i = 0; i < f.sigma_px.size(); ++i)
        f.sigma_px[i] = std::hypot(f.sigma_px[i], entry_floor_share * f.radius_px[i]);
    const double centre_floor = entry_floor_share * 0.5 * std::hypot(camera.width, camera.height);
    f.sigma_center_x = std::hypot(f.sigma_center_x, centre_floor);
    f.sigma_center_y = std::hypot(f.sigma_center_y, centre_floor);
}

} // namespace

lens_calibration calibrate_lens_and_timing(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                           const gyro_trace &aligned, const fit_camera &camera, fit_result &fit,
                                           double nominal_focal_px, bool hold_drift,
                                           const std::optional<camera_geometry> &truth)
{
    // Motion too small for the equidistant fit's focal length is too small
    // for a lens: on the nearly still karma trace the lens came out tens of
    // pixels off, many times beyond its linearised error bars.
    if (!fit.resolved[fit_focal] && !fit.held[fit_focal])
        throw tool_error("cannot resolve the lens: the clip turns too little for the focal length, "
                         "which a lens needs first (" +
                         fit.why[fit_focal] + "); record while turning the camera about all three axes");
    const double f = fit.resolved[fit_focal] ? fit.values.focal_px : nominal_focal_px;
    lens_fit_start start{camera.width, camera.height, camera.center_x, camera.center_y, f, false};
    const gyro_path recorded(aligned);
    const std::vector<lens_observation> obs = lens_observations(pairs, use, recorded, camera, fit.values);
    lens_timing timing{nullptr, &camera, 0.0, 0.0, fit.values, fit.held};
    timing.held[fit_drift] = timing.held[fit_drift] || hold_drift;
    // The equidistant fit took another lens: what it said of the gyro's
    // scale and alignment does not hold for this one, which fits them anew.
    timing.held[fit_scale] = timing.held[fit_rotation] = false;
    lens_calibration out;
    // The trace resampled at the offset and drift as the set-up's correction
    // resamples it, then the fit from there; when that moves them, a second
    // round resamples at the first one's values, so that the fit reads the
    // path the library will get.
    const double sample_ms = 1e3 * (aligned.time_s.back() - aligned.time_s.front()) /
                             static_cast<double>(std::max<size_t>(1, aligned.time_s.size() - 1));
    const double trace_ms = 1e3 * (aligned.time_s.back() - aligned.time_s.front());
    for (int round = 0; round < 2; ++round) {
        gyro_correction shift;
        shift.offset_ms = timing.start.offset_ms;
        shift.drift_ppm = timing.start.drift_ppm;
        const gyro_path resampled(apply_gyro_correction(aligned, shift));
        timing.path = &resampled;
        timing.path_offset_ms = shift.offset_ms;
        timing.path_drift_ppm = shift.drift_ppm;
        out.fit = fit_lens_and_timing(obs, start, timing);
        timing.path = nullptr;
        if (!out.fit.ok)
            throw tool_error("cannot resolve the lens: " + out.fit.why);
        // Stamps that moved by less than this share of a sample smooth the
        // rates alike (to a few thousandths of a percent at 5 Hz).
        const double moved_ms = std::fabs(out.fit.timing.offset_ms - shift.offset_ms) +
                                std::fabs(out.fit.timing.drift_ppm - shift.drift_ppm) * 1e-6 * trace_ms;
        if (moved_ms <= resample_share * sample_ms)
            break;
        timing.start = out.fit.timing;
        start.focal_px = out.fit.curve[0];
        start.curve = out.fit.curve;
        start.center_x = out.fit.center_x;
        start.center_y = out.fit.center_y;
        start.first_reach_deg = static_cast<int>(std::ceil(out.fit.covered_angle_deg));
    }
    lens_fit_result &lf = out.fit;
    const double size = size_sigma(lf);
    if (!(size <= max_size_sigma))
        throw tool_error(line("cannot resolve the lens: the tracks pin its size only to %.2f %% of the radius "
                              "(the gyro's scale to %.2f %%), and %.2f %% is needed; record while turning the "
                              "camera about all three axes, rolling it too",
                              100.0 * size, 100.0 * lf.timing_sigma.scale, 100.0 * max_size_sigma));
    if (!(std::fabs(std::log(lf.timing.scale)) < std::log(max_scale_factor)))
        throw tool_error(line("cannot resolve the lens: the fit puts the gyro's scale at %.4f, at the end of what "
                              "it searches",
                              lf.timing.scale));
    take_timing(lf, timing.held, fit);
    add_error_floor(camera, lf);
    report_lens(truth, out);
    return out;
}

} // namespace shake
