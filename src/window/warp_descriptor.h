// The warp descriptor's states.
#pragma once

#include <cstdint>

#include "eis_mc.h"
#include "shared/frame_window.h"
#include "warp/table_grid.h"

// table_offset of the two tables: fixed values the warper expects.
constexpr uint64_t hor_table_offset = 0;
constexpr uint64_t ver_table_offset = 0x6000;

// Writes the fitted grids' geometry into the descriptor: columns and column
// spacing of the horizontal table, the whole grid of the vertical table, and
// both table offsets. The horizontal table's rows are placed per frame.
void write_table_geometry(warp_descriptor &warp, const table_grid &hor, const table_grid &ver);

// The first values after set-up: no input window yet, both tables off.
void init_warp_descriptor(warp_descriptor &warp, const frame_window &main_size, const table_grid &hor,
                          const table_grid &ver);

// The pass-through warp handed out at close: the whole pre-main picture
// scaled onto the main picture, tables off. Leaves the leading reserved
// bytes as they are.
void make_passthrough_warp(warp_descriptor &warp, const frame_window &main_size,
                           const frame_window &premain_size);

// The default window: the EIS output window cut straight out of the
// pre-main picture around the optical centre and scaled onto the main
// picture, both tables off. Offsets: trunc(centre + (-size / 2)) rounded up
// to a multiple of 4. The horizontal table takes the vertical table's rows
// and row spacing code (its columns stay). The table buffers are not touched
// here.
void make_default_window(warp_descriptor &warp, const frame_window &main_size,
                         const frame_window &eis_output_size, float opt_center_x, float opt_center_y);
