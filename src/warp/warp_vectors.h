// Source columns of the horizontal table's grid, and the conversion of both
// working grids into the fixed-point tables.
#pragma once

#include <cstdint>

#include "shared/frame_window.h"
#include "warp/table_grid.h"
#include "warp/table_value.h"
#include "warp/warp_inputs.h"
#include "warp/warp_state.h"

// Fills src_x and src_row of the horizontal grid's points from the rotation
// records, over the rows placed for this frame.
void compute_hor_vectors(const warp_inputs &in, const table_grid &hor_grid, warp_point_grid &hor_points);

// Writes the two tables (a null buffer is left out) from both grids and
// their working points for the final input window.
void write_warp_tables(const warp_state &warp, const frame_window &main_size, const frame_window &final_input,
                       const table_buffers &tables);
