// Alone in its file: a program that defines vcoord_half_job itself links
// its own in place of this one.
#include "channel/vcoord_workers.h"

void vcoord_half_job(channel_context &ctx, frame_window &bounds, grid_half half)
{
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, bounds, half);
}
