// The path controller's look-ahead against what it buys: the tuned set-up
// replayed with k = 0, 1, 2, 4, 8 and 15 frames of look-ahead, beside the
// floor and the true-reach least at its crop. Only for a set-up whose path
// block chooses the controller; a longer look-ahead costs the application
// latency and frame buffers, so the report shows the price of each step.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tune_eval.h"
#include "tune_knobs.h"

namespace tune {

// The look-ahead values the sweep replays.
const std::vector<int> &lookahead_steps();

struct lookahead_point {
    int lookahead = 0;
    // Means over the traces (each counts alike), equivalent input px.
    double motion_px = 0, jitter_px = 0, wobble_px = 0;
    int fallback_frames = 0; // summed over the traces
};

struct lookahead_sweep {
    std::vector<lookahead_point> points; // in lookahead_steps() order
    int crop_width = 0, crop_height = 0;
    double floor_px = 0, true_reach_px = 0; // means over the traces at the crop
};

// True when the set-up's path block chooses the path controller.
bool sweeps_lookahead(const tune_problem &problem);

// Replays every trace with the knobs at every look-ahead (forked, at most
// `workers` at a time), the path block's other fields kept. Throws
// tool_error when an evaluation fails.
lookahead_sweep sweep_lookahead(const tune_problem &problem, const knobs &k, int workers);

// The table in the report.
void print_lookahead(std::ostream &out, const lookahead_sweep &sweep);

// lookahead.csv: lookahead,motion_px,jitter_px,wobble_px,fallback_frames,
// floor_px,true_reach_px, one row per look-ahead.
std::string lookahead_csv(const lookahead_sweep &sweep);

} // namespace tune
