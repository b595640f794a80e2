// Source rows of the vertical table's grid points: for each point, the
// rotation record whose row the point's source row lands on.
#pragma once

#include "shared/frame_window.h"

struct channel_context;

enum class grid_half { top, bottom };

// Source rows (and provisional source columns of the horizontal grid) of
// one half of the vertical grid's rows, and the bounds of all of them.
void compute_vcoord_half(channel_context &ctx, frame_window &bounds, grid_half half);
