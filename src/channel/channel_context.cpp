#include "channel/channel_context.h"

#include <cstring>

// Zero-initialised static storage: no allocation and no tear-down.
channel_context channel_table[EIS_MAX_CHANNELS];

channel_context *find_channel(uint32_t channel)
{
    return channel < EIS_MAX_CHANNELS ? &channel_table[channel] : nullptr;
}

void wipe_channel(channel_context &ctx)
{
    // The context holds atomics and pthread objects, all of which are valid
    // as zero bytes on this platform; the mutexes are created again right
    // after the wipe. The vibration readout is read by queries meanwhile and
    // is left as it is.
    char *const begin = reinterpret_cast<char *>(&ctx);
    char *const kept = reinterpret_cast<char *>(&ctx.vib_readout);
    char *const kept_end = kept + sizeof ctx.vib_readout;
    std::memset(begin, 0, static_cast<size_t>(kept - begin));
    std::memset(kept_end, 0, static_cast<size_t>(begin + sizeof ctx - kept_end));
}
