// The path controller's look-ahead against what it buys: the tuned set-up
// replayed with k = 0, 1, 2, 4, 8 and 15 frames of look-ahead, beside the
// floor and the true-reach least at its crop, and the same set-up with the
// controller's parameters as given, for what tuning them buys at each k.
// Only for a set-up whose path block chooses the controller; a longer
// look-ahead costs the application latency and frame buffers, so the
// report shows the price of each step.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tune_eval.h"
#include "tune_knobs.h"

namespace tune {

// The look-ahead values the sweep replays.
const std::vector<int> &lookahead_steps();

// One set-up at one look-ahead: means over the traces (each counts alike),
// equivalent input px.
struct lookahead_figures {
    double motion_px = 0, jitter_px = 0, wobble_px = 0;
    int fallback_frames = 0; // summed over the traces
};

struct lookahead_point {
    int lookahead = 0;
    lookahead_figures tuned; // the tuned path parameters
    lookahead_figures given; // the given file's, at the tuned crop and knobs
};

struct lookahead_sweep {
    std::vector<lookahead_point> points; // in lookahead_steps() order
    int crop_width = 0, crop_height = 0;
    eis_path_setup tuned{}, given{};        // the path blocks replayed (their look-ahead as the files say)
    double floor_px = 0, true_reach_px = 0; // means over the traces at the crop
};

// True when the set-up's path block chooses the path controller.
bool sweeps_lookahead(const tune_problem &problem);

// Replays every trace with the knobs at every look-ahead (forked, at most
// `workers` at a time), the path block's other fields kept, and again with
// the given file's path parameters where they differ. Throws tool_error
// when an evaluation fails.
lookahead_sweep sweep_lookahead(const tune_problem &problem, const knobs &k, int workers);

// The table in the report.
void print_lookahead(std::ostream &out, const lookahead_sweep &sweep);

// lookahead.csv: lookahead,motion_px,jitter_px,wobble_px,fallback_frames,
// floor_px,true_reach_px (the tuned set-up), then given_motion_px,
// given_jitter_px,given_wobble_px,given_fallback_frames, one row per
// look-ahead.
std::string lookahead_csv(const lookahead_sweep &sweep);

} // namespace tune
