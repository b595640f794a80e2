// The two vertical coordinate workers of a channel and their job handshake.
//
// The generation thread requests one job per frame by setting both job bits
// and waking the workers; each worker sleeps on the handshake word until its
// job bit is set or the channel stops, computes its half of the vertical
// grid and clears its bit (release). The requester sleeps on the same word
// until both bits are clear (acquire) or a worker is stopped; the worker that
// clears the last job bit wakes it. The word is only ever changed by atomic
// operations on single bits, and no lock is taken on this path.
#pragma once

#include "channel/channel_context.h"
#include "warp/vertical_coords.h"

void *thread_top_half_vcoord(void *context);
void *thread_bottom_half_vcoord(void *context);

// Hands both halves to the workers and waits. Returns true when both jobs
// were done, false when a worker is stopped (then the other may still be
// inside its job, and the grids and bounds must be left alone).
bool run_vcoord_jobs(channel_lifecycle &life);

// The close's stop: both stopped bits set and both job bits cleared in one
// atomic operation, then every thread waiting on the word woken. The caller
// has cleared `running` before, so that the woken workers end.
void stop_vcoord_workers(channel_lifecycle &life);

// The job a worker runs on its half: the pruned record search over the
// frame's inputs into the half's rows of warp and its bounds. It is defined
// alone in vcoord_job.cpp, so that a test or benchmark program can link its
// own job in its place (the reference search, a slow job).
void vcoord_half_job(const warp_inputs &in, warp_state &warp, frame_window &bounds, grid_half half);
