// Which channels' callbacks the calling thread is inside of.
//
// A callback that sets up, opens or closes its own channel would wait for
// itself: a close joins the thread the callback runs on, and the close-time
// warp runs while the closing thread holds the channel's call lock. The
// channel's own threads are marked for their whole life, the closing thread
// for the close-time warp, so that the entry points can refuse such a call at
// once instead of hanging.
#pragma once

#include <cstdint>

// Marks the calling thread as one of the channel's own threads (the
// generation and apply threads, on which the statistics, integrator and warp
// callbacks run) until it ends.
void mark_channel_thread(int32_t channel);

// Marks the calling thread as inside a callback of the channel while it
// lives; an earlier mark of the thread stays.
class callback_mark {
  public:
    explicit callback_mark(int32_t channel);
    ~callback_mark();
    callback_mark(const callback_mark &) = delete;
    callback_mark &operator=(const callback_mark &) = delete;

  private:
    uint32_t previous_;
};

// True when the calling thread is inside a callback of the channel (any
// number; numbers outside the table are never marked).
bool inside_callback_of(uint32_t channel);
