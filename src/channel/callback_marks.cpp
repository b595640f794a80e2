#include "channel/callback_marks.h"

#include "eis_mc.h"

namespace {

// One bit per channel. A thread can be inside callbacks of more than one
// channel: a warp callback of one channel may close another, whose
// close-time warp then runs on the same thread.
thread_local uint32_t marked_channels = 0;

uint32_t channel_bit(int32_t channel)
{
    return channel >= 0 && channel < EIS_MAX_CHANNELS ? 1u << channel : 0u;
}

} // namespace

void mark_channel_thread(int32_t channel)
{
    marked_channels |= channel_bit(channel);
}

callback_mark::callback_mark(int32_t channel) : previous_(marked_channels)
{
    marked_channels |= channel_bit(channel);
}

callback_mark::~callback_mark()
{
    marked_channels = previous_;
}

bool inside_callback_of(uint32_t channel)
{
    return channel < EIS_MAX_CHANNELS && (marked_channels & (1u << channel)) != 0;
}
