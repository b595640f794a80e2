// The tail of a cycle: program the window, write the tables, and publish
// the descriptor as a full warp or as the default window.
#pragma once

#include <cstdint>

#include "eis_mc.h"
#include "shared/camera_setup.h"
#include "shared/frame_window.h"
#include "warp/table_grid.h"
#include "warp/warp_inputs.h"
#include "warp/warp_point.h"
#include "window/input_window.h"

// What the programming writes: the descriptor and the application's two
// table buffers (either may be null: that table is left out).
struct warp_output {
    warp_descriptor &descriptor;
    int16_t *hor_table;
    int16_t *ver_table;
};

// Programming steps after a window was found: align, place the rows, write
// the tables, publish. The horizontal grid's rows and points are placed for
// the window.
void do_eis(const warp_inputs &in, const table_grid &ver_grid, table_grid &hor_grid, warp_state &warp,
            window_state &win, const warp_output &out);

// Publishes final_input as a full warp or, when it does not fit the
// pre-main picture or is empty, the default window; either way final_input
// becomes win.prev_frame_input.
void update_warp_eis(const picture_geometry &g, const table_grid &hor_grid, const frame_window &final_input,
                     window_state &win, const warp_output &out);

// The EIS output window cut out around the optical centre, tables off.
void publish_default_window(const picture_geometry &g, const warp_output &out);
