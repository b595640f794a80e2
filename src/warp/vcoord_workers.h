// The two vertical coordinate workers of a channel and their job handshake.
//
// The generation thread requests one job per frame by setting both job bits;
// each worker polls its bit every 100 microseconds, computes its half of the
// vertical grid and clears its bit (release). The requester polls until both
// bits are clear (acquire) or a worker is stopped.
#pragma once

#include "channel/channel_context.h"

enum class grid_half { top, bottom };

void *thread_top_half_vcoord(void *context);
void *thread_bottom_half_vcoord(void *context);

// Source rows and bounds of one half of the vertical grid.
void compute_vcoord_half(channel_context &ctx, frame_window &bounds, grid_half half);

// Hands both halves to the workers and waits. Returns true when both jobs
// were done, false when the wait ended because a worker is stopped.
bool run_vcoord_jobs(channel_context &ctx);

// True while either worker's stopped bit is set: the channel is stopping.
inline bool channel_stopping(const channel_context &ctx)
{
    return (ctx.worker_handshake.load(std::memory_order_acquire) & handshake_stopped) != 0;
}
