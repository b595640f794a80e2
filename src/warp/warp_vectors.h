// Source columns of the horizontal table's grid, and the conversion of both
// working grids into the fixed-point tables.
#pragma once

#include "shared/frame_window.h"

struct channel_context;

// Fills src_x and src_row of the horizontal grid's points from the rotation
// records, over the rows placed for this frame.
void compute_hor_vectors(channel_context &ctx);

// Writes hor_table and ver_table for the final input window.
void write_warp_tables(channel_context &ctx, const frame_window &final_input);
