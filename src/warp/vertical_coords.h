// Source rows of the vertical table's grid points: for each point, the
// rotation record whose row the point's source row lands on.
#pragma once

#include "shared/frame_window.h"
#include "warp/table_grid.h"
#include "warp/warp_inputs.h"
#include "warp/warp_state.h"

enum class grid_half { top, bottom };

// Source rows (and provisional source columns of the horizontal grid) of
// one half of the vertical grid's rows into warp, and the bounds of all of
// them. Records that cannot be chosen are ruled out before they are
// evaluated.
void compute_vcoord_half(const warp_inputs &in, const table_grid &ver_grid, warp_state &warp,
                         frame_window &bounds, grid_half half);

// The same, evaluating every record at every point: the reference that the
// pruned search must equal bit for bit.
void compute_vcoord_half_plain(const warp_inputs &in, const table_grid &ver_grid, warp_state &warp,
                               frame_window &bounds, grid_half half);
