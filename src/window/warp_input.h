// Alignment of the searched window to what the warper reads, and the rows
// of the horizontal table laid over it.
#pragma once

#include <cstdint>

#include "shared/frame_window.h"
#include "warp/table_grid.h"

// A value within 1e-6 of a whole number keeps it; any other moves to the
// next whole number away from zero.
int32_t round_away(double v);

// The alignment of set_warp_input without its log lines: false when the
// height is too large (final_input then holds a partial result).
bool align_input_window(const frame_window &unaligned, int32_t main_height, const frame_window &premain_size,
                        frame_window &final_input);

// Aligns unaligned (only its edges are read) into final_input: edges on the
// 8-pixel grid, sizes multiples of 16, the height a multiple of the row
// spacing below the main height. Returns 0, or -1 (logged, final_input
// untouched) when the height is too large.
int32_t set_warp_input(const frame_window &unaligned, int32_t main_height, frame_window &final_input,
                       const frame_window &premain_size);

// Widens final_input so that its columns hold [min_x, max_x] (pre-main
// pixels from the optical centre), with the left edge on the pre-main grid
// and the width a multiple of 16. Rows and height stay.
void widen_to_columns(frame_window &final_input, double min_x, double max_x,
                      const frame_window &premain_size);

// Row spacing, count and positions of the horizontal table over final_input.
// Returns 0, or -1 on failure.
int32_t set_hwarp_vgrid(const frame_window &final_input, table_grid &hor_grid);
