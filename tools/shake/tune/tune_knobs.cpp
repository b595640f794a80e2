#include "tune_knobs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "setup_file.h"

namespace tune {

std::vector<crop_size> crop_grid(const eis_setup_info &setup, double min_ratio, double max_ratio)
{
    std::vector<crop_size> grid;
    const double pw = setup.premain.width, ph = setup.premain.height;
    if (!(pw > 0 && ph > 0))
        return grid;
    for (int w = 16; w <= setup.output.width && w <= setup.premain.width; w += 16) {
        const int h = static_cast<int>(std::lround(w * ph / pw / 8.0)) * 8;
        if (h <= 0 || h > setup.output.height || h > setup.premain.height)
            continue;
        if (std::fabs(h / (w * ph / pw) - 1.0) > 0.005)
            continue;
        const double r = std::sqrt(w * static_cast<double>(h) / (pw * ph));
        if (r >= min_ratio - 1e-9 && r <= max_ratio + 1e-9)
            grid.push_back({w, h, r});
    }
    return grid;
}

knobs knobs_of(const eis_setup_info &s, const frame_control_settings &control)
{
    knobs k;
    k.scale[0] = s.filter_scale_yaw != 0 ? s.filter_scale_yaw : 64;
    k.scale[1] = s.filter_scale_pitch != 0 ? s.filter_scale_pitch : 128;
    k.scale[2] = s.filter_scale_rotate != 0 ? s.filter_scale_rotate : 128;
    k.smooth_window = s.smooth_window;
    k.smooth_gain = s.yaw_smooth_gain;
    k.smooth_steepness = s.yaw_smooth_steepness;
    if (k.smooth_window == 0) {
        k.smooth_gain = 1.0;
        k.smooth_steepness = 16;
    }
    k.vibration_detect = s.vibration_detect != 0;
    k.adaptive_filter = control.adaptive_filter;
    k.crop_width = s.eis_output_width;
    k.crop_height = s.eis_output_height;
    k.policy = control.policy;
    return k;
}

std::string knobs_key(const knobs &k)
{
    char key[256];
    const bool smooth = k.smooth_window > 0;
    std::snprintf(key, sizeof key, "%d/%d/%d w%d g%.4f k%d v%d a%d c%dx%d p%d %.2f %.4f %.4f %.4f %.2f", k.scale[0],
                  k.scale[1], k.scale[2], k.smooth_window, smooth ? k.smooth_gain : 1.0,
                  smooth ? k.smooth_steepness : 16, k.vibration_detect, k.vibration_detect && k.adaptive_filter,
                  k.crop_width, k.crop_height, k.policy.enabled, k.policy.enabled ? k.policy.short_scale : 0.0,
                  k.policy.enabled ? k.policy.start : 0.0, k.policy.enabled ? k.policy.full : 0.0,
                  k.policy.enabled ? k.policy.gain_step : 0.0, k.policy.enabled ? k.policy.lead : 0.0);
    return key;
}

void apply_knobs(const knobs &k, eis_setup_info &s, frame_control_settings &control)
{
    s.filter_scale_yaw = static_cast<uint16_t>(k.scale[0]);
    s.filter_scale_pitch = static_cast<uint16_t>(k.scale[1]);
    s.filter_scale_rotate = static_cast<uint16_t>(k.scale[2]);
    s.smooth_window = static_cast<uint8_t>(k.smooth_window);
    s.yaw_smooth_gain = s.pitch_smooth_gain = s.rotate_smooth_gain = static_cast<float>(k.smooth_gain);
    s.yaw_smooth_steepness = s.pitch_smooth_steepness = s.rotate_smooth_steepness =
        static_cast<uint8_t>(k.smooth_steepness);
    s.vibration_detect = k.vibration_detect ? 1 : 0;
    s.eis_output_width = k.crop_width;
    s.eis_output_height = k.crop_height;
    control.adaptive_filter = k.vibration_detect && k.adaptive_filter;
    control.policy = k.policy;
}

namespace {

// The decimal with the fewest digits that reads back as the same float: the
// file says 0.9 where the library gets 0.9f, not 0.8999999761581421.
double shortest_float(double value)
{
    const float f = static_cast<float>(value);
    for (int digits = 1; digits < 9; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        const double back = std::strtod(text, nullptr);
        if (static_cast<float>(back) == f)
            return back;
    }
    return f;
}

} // namespace

nlohmann::json tuned_setup(const nlohmann::json &base_document, const knobs &k)
{
    nlohmann::json j = base_document;
    put_record_key(j, "filter_scale_yaw", k.scale[0]);
    put_record_key(j, "filter_scale_pitch", k.scale[1]);
    put_record_key(j, "filter_scale_rotate", k.scale[2]);
    put_record_key(j, "smooth_window", k.smooth_window);
    for (const char *axis : {"yaw", "pitch", "rotate"}) {
        put_record_key(j, std::string(axis) + "_smooth_gain", shortest_float(k.smooth_gain));
        put_record_key(j, std::string(axis) + "_smooth_steepness", k.smooth_steepness);
    }
    put_record_key(j, "vibration_detect", k.vibration_detect ? 1 : 0);
    put_record_key(j, "eis_output_width", k.crop_width);
    put_record_key(j, "eis_output_height", k.crop_height);
    frame_control_settings control;
    control.adaptive_filter = k.vibration_detect && k.adaptive_filter;
    control.policy = k.policy;
    put_frame_control(j, control);
    return j;
}

double crop_ratio(const knobs &k, const eis_setup_info &s)
{
    return std::sqrt(k.crop_width * static_cast<double>(k.crop_height) /
                     (static_cast<double>(s.premain.width) * s.premain.height));
}

std::string describe(const knobs &k, const eis_setup_info &setup)
{
    char text[256];
    char smoothing[64] = "no smoothing";
    if (k.smooth_window > 0)
        std::snprintf(smoothing, sizeof smoothing, "smoothing %d x %.2f k%d", k.smooth_window, k.smooth_gain,
                      k.smooth_steepness);
    char policy[96] = "";
    if (k.policy.enabled)
        std::snprintf(policy, sizeof policy, ", policy short %.0f margin %.2f..%.2f fade %.3f lead %.1f",
                      k.policy.short_scale, k.policy.start, k.policy.full, k.policy.gain_step, k.policy.lead);
    std::snprintf(text, sizeof text, "scales %d/%d/%d, %s, %s, crop %dx%d (%.3f)%s", k.scale[0], k.scale[1],
                  k.scale[2], smoothing,
                  k.vibration_detect ? (k.adaptive_filter ? "vibration+adaptive" : "vibration") : "no vibration",
                  k.crop_width, k.crop_height, crop_ratio(k, setup), policy);
    return text;
}

} // namespace tune
