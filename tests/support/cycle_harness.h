// Runs a channel's frame cycle on the test's own thread: the test plays the
// generation thread (so it may read the context between cycles without a
// race), with the real apply thread and, when asked, the real workers.
#pragma once

#include <pthread.h>

#include <functional>

#include "channel/channel_context.h"

// What the next fetch delivers; return false for "no record".
using frame_script = std::function<bool(eis_stat_record &, eis_stat_control &)>;

class cycle_harness {
  public:
    // ch must be set up with harness_get_stat_mc(ch) as its statistics callback.
    explicit cycle_harness(unsigned ch, bool with_workers = false);
    ~cycle_harness();
    cycle_harness(const cycle_harness &) = delete;
    cycle_harness &operator=(const cycle_harness &) = delete;

    // One cycle with the given record.
    void run(const frame_script &frame);

    channel_context &ctx;

  private:
    pthread_t apply_ = 0;
    bool workers_ = false;
};

eis_get_stat_mc_fn harness_get_stat_mc(unsigned ch);
