// The knobs eis-tune turns, and how a set of them becomes a set-up: the
// setup record's tuning fields and crop, the per-frame control (the
// adaptive filter switch and the margin policy), and the path controller's
// own parameters where the set-up chooses it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eis_mc.h"
#include "frame_control.h"

namespace tune {

// A crop the set-up accepts: eis_output_width a multiple of 16, the height
// a multiple of 8, the pre-main picture's aspect kept within 0.5 %.
struct crop_size {
    int width = 0, height = 0;
    double ratio = 0; // sqrt(crop area / pre-main area)
};

// Every accepted crop with min_ratio <= ratio <= max_ratio that fits the
// main picture, smallest first.
std::vector<crop_size> crop_grid(const eis_setup_info &setup, double min_ratio, double max_ratio);

struct knobs {
    int scale[3] = {64, 128, 128}; // filter scales: yaw, pitch, rotate
    int smooth_window = 0;         // 0: no smoothing (gain and steepness unused)
    double smooth_gain = 1.0;      // all three axes
    int smooth_steepness = 16;     // all three axes
    bool vibration_detect = false;
    bool adaptive_filter = false; // only with vibration_detect
    int crop_width = 1536, crop_height = 864;
    margin_policy_settings policy;
    // The set-up's path block (size 0: none). With the path controller the
    // search turns recentre_frames, margin_px and roll_share (0: the
    // library's default); the mode and look-ahead stay as given.
    eis_path_setup path{};
};

// True when the path block chooses the path controller.
bool runs_path_controller(const eis_path_setup &path);

// The knobs a set-up, its per-frame control and its path block hold (scales
// of 0 read as the library's defaults; a set-up's differing per-axis
// smoothing reads as its yaw values).
knobs knobs_of(const eis_setup_info &setup, const frame_control_settings &control, const eis_path_setup &path);

// Knobs that set up the same channel compare equal by this key (smoothing
// values are not part of it while smoothing is off).
std::string knobs_key(const knobs &k);

void apply_knobs(const knobs &k, eis_setup_info &setup, frame_control_settings &control);

// The base set-up file's JSON text (empty: the defaults) with the knobs
// written over it, as eis-replay and eis-render read it, the path block
// too where it chooses the path controller. Pretty-printed.
nlohmann::json tuned_setup(const nlohmann::json &base_document, const knobs &k);

// One line: "scales 512/256/128, smoothing 8 x 0.75 k16, vibration+adaptive, crop 1536x864 (0.80)", and
// with the path controller ", path k0 recentre 300 margin 4 roll 0.5" (0 read as "default").
std::string describe(const knobs &k, const eis_setup_info &setup);

// The path controller's part of describe(): "k0 recentre 300 margin 4 roll 0.5".
std::string describe_path(const eis_path_setup &path);

double crop_ratio(const knobs &k, const eis_setup_info &setup);

} // namespace tune
