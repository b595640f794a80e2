// The tail of a cycle: program the window, write the tables, and publish
// the descriptor as a full warp or as the default window.
#pragma once

#include <cstdint>

#include "eis_mc.h"
#include "shared/camera_setup.h"
#include "shared/frame_window.h"
#include "warp/table_grid.h"
#include "warp/table_value.h"
#include "warp/warp_inputs.h"
#include "warp/warp_state.h"
#include "window/input_window.h"

// What the window programming writes and the apply thread hands to the
// application: the descriptor, and the application's two table buffers.
// Set-up initialises it; the generation thread writes it between two
// hand-overs, and close writes the pass-through warp.
struct warp_output {
    warp_descriptor descriptor;
    table_buffers tables;
};

// Programming steps after a window was found: align, place the rows, write
// the tables, publish. The horizontal grid's rows and points are placed for
// the window.
void do_eis(const warp_inputs &in, warp_state &warp, window_state &win, warp_output &out);

// do_eis up to the tables: the window aligned into win.final_input and the
// horizontal grid's rows and points placed for it. False when a step failed
// (logged).
bool program_window(const warp_inputs &in, warp_state &warp, window_state &win);

// The bound test of update_warp_eis: the window starts inside the pre-main
// picture and ends within it.
bool window_inside_premain(const picture_geometry &g, const frame_window &final_input);

// Publishes final_input as a full warp or, when it does not fit the
// pre-main picture or is empty, the default window; either way final_input
// becomes win.prev_frame_input.
void update_warp_eis(const picture_geometry &g, const table_grid &hor_grid, const frame_window &final_input,
                     window_state &win, warp_output &out);

// The EIS output window cut out around the optical centre, tables off.
void publish_default_window(const picture_geometry &g, warp_output &out);
