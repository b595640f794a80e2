// Alone in its file: a program that defines vcoord_half_job itself links
// its own in place of this one.
#include "channel/vcoord_workers.h"

void vcoord_half_job(const warp_inputs &in, warp_state &warp, frame_window &bounds, grid_half half)
{
    compute_vcoord_half(in, warp.ver_grid, warp, bounds, half);
}
