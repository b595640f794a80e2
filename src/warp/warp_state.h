// The warp part of a channel: the two table grids, their working points,
// the cache of the vertical grid's ideal points, and the bounds each
// vertical coordinate worker found for its half.
//
// Set-up fits the grids; the generation thread places the horizontal grid's
// rows for each frame's window and writes the points outside jobs (reset,
// horizontal vectors); during a job each worker writes the rows of its half
// of ver_points and ideal_points, and its own bounds.
#pragma once

#include "shared/frame_window.h"
#include "warp/table_grid.h"
#include "warp/warp_point.h"

// Results of the two vertical coordinate workers.
struct worker_results {
    frame_window top_half_bounds;
    frame_window bottom_half_bounds;
};

struct warp_state {
    table_grid ver_grid;
    table_grid hor_grid;
    worker_results workers;
    warp_point_grid hor_points;
    warp_point_grid ver_points;
    ideal_point_cache ideal_points;
};

// Re-initialises the two working point grids from the fitted table grids
// and empties the ideal point cache.
void reset_warp_points(warp_state &warp);
