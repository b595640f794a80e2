// Search of the window of the pre-main picture that the warper must read:
// a cheap coverage test of the moved picture edges, then the window over
// the workers' exact bounds of the vertical table's source points.
#pragma once

#include <cstdint>

#include "motion/rotation_records.h"
#include "shared/camera_setup.h"
#include "shared/frame_window.h"
#include "warp/warp_state.h"

// The windows of the last frames, all relative to the optical centre.
struct window_state {
    frame_window unaligned_input;  // from the search, fractional edges
    frame_window final_input;      // aligned, as programmed
    frame_window prev_frame_input; // final_input of the last update
};

// Extremes of the pre-main picture's left and right edges moved by every
// rotation record, at output scale.
struct edge_extremes {
    double min_x;
    double max_x;
    double min_y;
    double max_y;
};

// The extremes for the frame's focal length f (pixels).
edge_extremes project_edges(const picture_geometry &g, float f, const rotation_records &rotation);

// Both halves' bounds as one box, then the records cleared for the next pass.
frame_window combine_halves(worker_results &w);

// The window over the workers' bounding box when the moved picture covers
// the EIS output window, with the previous window as fallback.
frame_window normal_window(const picture_geometry &g, const window_state &win, frame_window box);

// The window pinned to the top or bottom edge when the picture covers the
// output window only horizontally.
frame_window pitch_window(const picture_geometry &g, frame_window box, bool top_covered);

// Which sides of the EIS output window the moved picture covers.
struct output_coverage {
    bool left;
    bool right;
    bool top;
    bool bottom;
    bool horizontal() const { return left && right; }
    // The workers' exact bounds can give a window (or the yaw log) only
    // when the picture covers the output window in one direction.
    bool worker_pass() const { return horizontal() || (top && bottom); }
};

output_coverage cover_output(const picture_geometry &g, float f, const rotation_records &rotation);

enum search_result : int32_t {
    search_window = 0,     // in window_state::unaligned_input
    search_no_window = -1, // the caller publishes the default window
    search_stopped = -2,   // a worker was stopped while its job may still run
};

// The window over the workers' bounds of both halves into
// win.unaligned_input; the bounds are cleared for the next pass.
search_result window_from_halves(const picture_geometry &g, const output_coverage &c, worker_results &halves,
                                 window_state &win);
