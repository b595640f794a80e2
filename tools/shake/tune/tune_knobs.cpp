/*
 * Converts between the tuner's knobs and the forms a set-up takes: the record and frame control
 * the replay uses, the JSON document that is saved, and text for keys and reports. knobs_of reads
 * a set-up into knobs, apply_knobs writes them back for a replay and tuned_setup writes them into
 * a document. Settings that have no effect in a given combination, such as the adaptive filter
 * without vibration detection, are brought to one fixed form, so that equal behaviour gives equal
 * keys. crop_grid supplies the window sizes to try.
 */
#include "tune_knobs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "setup_file.h"

namespace tune {

// Lists crops in rising width, with widths in steps of 16 and heights in steps of 8, that keep the
// pre-main picture's shape and fit both it and the output size. The ratio is the square root of
// the area share, the same figure as crop_ratio.
std::vector<crop_size> crop_grid(const eis_setup_info &setup, double min_ratio, double max_ratio)
{
    std::vector<crop_size> grid;
    const double pw = setup.premain.width, ph = setup.premain.height;
    if (!(pw > 0 && ph > 0))
        return grid;
    for (int w = 16; w <= setup.output.width && w <= setup.premain.width; w += 16) {
        // For a 1920x1080 picture, width 1296 wants height 729, which rounds to 728.
        const int h = static_cast<int>(std::lround(w * ph / pw / 8.0)) * 8;
        if (h <= 0 || h > setup.output.height || h > setup.premain.height)
            continue;
        // Rounding the height may bend the shape by 0.5 % at most: 1296x728 is off by 0.14 % and
        // stays, while 16x8 against a wanted height of 9 is off by 11 % and goes.
        if (std::fabs(h / (w * ph / pw) - 1.0) > 0.005)
            continue;
        const double r = std::sqrt(w * static_cast<double>(h) / (pw * ph));
        // The slack keeps a crop whose ratio equals a limit from being lost to rounding.
        if (r >= min_ratio - 1e-9 && r <= max_ratio + 1e-9)
            grid.push_back({w, h, r});
    }
    return grid;
}

// A size of 0 means there is no path block, so its mode does not count.
bool runs_path_controller(const eis_path_setup &path)
{
    return path.size != 0 && path.mode == EIS_PATH_CONTROLLER;
}

// One smoothing gain and one steepness stand for all three axes and are read from yaw; apply_knobs
// writes them to each axis.
knobs knobs_of(const eis_setup_info &s, const frame_control_settings &control, const eis_path_setup &path)
{
    knobs k;
    // A scale of 0 in the record is replaced by a definite number, so that a record with yaw 0 and
    // one with yaw 64 become the same knobs.
    k.scale[0] = s.filter_scale_yaw != 0 ? s.filter_scale_yaw : 64;
    k.scale[1] = s.filter_scale_pitch != 0 ? s.filter_scale_pitch : 128;
    k.scale[2] = s.filter_scale_rotate != 0 ? s.filter_scale_rotate : 128;
    k.smooth_window = s.smooth_window;
    k.smooth_gain = s.yaw_smooth_gain;
    k.smooth_steepness = s.yaw_smooth_steepness;
    // With no smoothing window the gain and steepness do nothing, so they take the fixed values
    // that knobs_key also uses.
    if (k.smooth_window == 0) {
        k.smooth_gain = 1.0;
        k.smooth_steepness = 16;
    }
    k.vibration_detect = s.vibration_detect != 0;
    k.adaptive_filter = control.adaptive_filter;
    k.crop_width = s.eis_output_width;
    k.crop_height = s.eis_output_height;
    k.policy = control.policy;
    k.path = path;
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
    if (!runs_path_controller(k.path))
        return key;
    // Only the controller reads these; a record's 0 is its own value (the library's default).
    char path[96];
    // Nine significant digits are enough to tell any two different floats apart.
    std::snprintf(path, sizeof path, " path k%u r%u m%.9g s%.9g", k.path.lookahead_frames, k.path.recentre_frames,
                  static_cast<double>(k.path.margin_px), static_cast<double>(k.path.roll_share));
    return std::string(key) + path;
}

// The path knobs are not written here, as neither target holds them; evaluate_here sets them on
// its candidate. Scales must fit 16 bits and the window and steepness 8 bits, since the casts
// wrap: a window of 256 would become 0.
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

// The document counterpart of apply_knobs: a knob added to one has to be added to the other, or
// the saved set-up would differ from the one measured. Working on a copy of the base keeps the
// keys that are not tuned.
nlohmann::json tuned_setup(const nlohmann::json &base_document, const knobs &k)
{
    nlohmann::json j = base_document;
    put_record_key(j, "filter_scale_yaw", k.scale[0]);
    put_record_key(j, "filter_scale_pitch", k.scale[1]);
    put_record_key(j, "filter_scale_rotate", k.scale[2]);
    put_record_key(j, "smooth_window", k.smooth_window);
    for (const char *axis : {"yaw", "pitch", "rotate"}) {
        put_record_key(j, std::string(axis) + "_smooth_gain", shortest_decimal(k.smooth_gain));
        put_record_key(j, std::string(axis) + "_smooth_steepness", k.smooth_steepness);
    }
    put_record_key(j, "vibration_detect", k.vibration_detect ? 1 : 0);
    put_record_key(j, "eis_output_width", k.crop_width);
    put_record_key(j, "eis_output_height", k.crop_height);
    // Starts from the default settings and fills in the two tuned parts, with the same rule for
    // the adaptive filter as in the replay.
    frame_control_settings control;
    control.adaptive_filter = k.vibration_detect && k.adaptive_filter;
    control.policy = k.policy;
    put_frame_control(j, control);
    if (runs_path_controller(k.path)) // a block that keeps the filters stays as given
        put_path(j, k.path);
    return j;
}

double crop_ratio(const knobs &k, const eis_setup_info &s)
{
    // 960x540 in a 1920x1080 picture gives 0.5. The casts make the products doubles, so large
    // pictures cannot overflow an int; the pre-main size must not be 0.
    return std::sqrt(k.crop_width * static_cast<double>(k.crop_height) /
                     (static_cast<double>(s.premain.width) * s.premain.height));
}

std::string describe_path(const eis_path_setup &path)
{
    auto value = [](double v, const char *format) {
        char text[32];
        // A 0 leaves the choice to the library, so it is printed as a word. The lookahead is
        // printed as a plain number even when it is 0.
        if (v == 0)
            return std::string("default");
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    return "k" + std::to_string(path.lookahead_frames) + " recentre " + value(path.recentre_frames, "%.0f") +
           " margin " + value(path.margin_px, "%g") + " roll " + value(path.roll_share, "%g");
}

std::string describe(const knobs &k, const eis_setup_info &setup)
{
    char text[256];
    char smoothing[64] = "no smoothing";
    if (k.smooth_window > 0)
        std::snprintf(smoothing, sizeof smoothing, "smoothing %d x %.2f k%d", k.smooth_window, k.smooth_gain,
                      k.smooth_steepness);
    // Stays empty when the policy is off, so nothing is added after the crop.
    char policy[96] = "";
    if (k.policy.enabled)
        std::snprintf(policy, sizeof policy, ", policy short %.0f margin %.2f..%.2f fade %.3f lead %.1f",
                      k.policy.short_scale, k.policy.start, k.policy.full, k.policy.gain_step, k.policy.lead);
    // The adaptive filter is named only together with vibration detection, matching what
    // apply_knobs switches on.
    std::snprintf(text, sizeof text, "scales %d/%d/%d, %s, %s, crop %dx%d (%.3f)%s", k.scale[0], k.scale[1],
                  k.scale[2], smoothing,
                  k.vibration_detect ? (k.adaptive_filter ? "vibration+adaptive" : "vibration") : "no vibration",
                  k.crop_width, k.crop_height, crop_ratio(k, setup), policy);
    if (runs_path_controller(k.path))
        return std::string(text) + ", path " + describe_path(k.path);
    return text;
}

} // namespace tune
