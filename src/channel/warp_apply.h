// The warp apply thread and both sides of the hand-over.
//
// Each successful fetch of the generation thread releases one delivery of
// the descriptor computed in the cycle before; the generation thread waits
// until the callback has returned, so descriptor and tables are never written
// while the application reads them.
#pragma once

#include "channel/channel_context.h"

void *thread_set_eis_warp(void *context);

// Generation side, in two steps. release_for_delivery releases a delivery of
// the current descriptor; false when the channel is stopping, and the cycle
// ends there. Until await_delivery has returned true the apply thread may be
// reading the descriptor, the tables and the apply record, and nothing of
// them is written: await_delivery waits until the apply thread reports the
// delivery done (true) or the channel is stopping (false; the cycle must then
// end without touching them). Every release is waited for before the next.
bool release_for_delivery(channel_lifecycle &life);
bool await_delivery(channel_lifecycle &life);

// The generation thread's wait for a delivery, pthread_cond_wait on
// warp_applied_cond with handover_lock held; await_delivery re-checks its flag
// after every return. A variable so that a harness that plays the apply thread
// on the generation thread's own thread can take the apply thread's turn in
// place of the wait (returning with the lock still held, as the wait does).
extern int (*wait_for_delivery)(pthread_cond_t *applied, pthread_mutex_t *lock);

// Releases one more delivery of the current descriptor without waiting.
void release_warp(channel_lifecycle &life);

// Calls the channel's warp callback with the descriptor, on this thread; the
// extended callback gets the apply record with the channel number.
void deliver_warp(const channel_callbacks &cb, int32_t channel, warp_descriptor &descriptor,
                  eis_apply_info &info);

// Hands out the pass-through warp at close and restores the descriptor's
// grid geometry afterwards. Runs on the closing thread, threads joined.
void hand_out_close_warp(channel_context &ctx);
