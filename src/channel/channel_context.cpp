#include "channel/channel_context.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// The set-up stays read-only for everyone who holds a context: no public
// member to write it through, and no accessor that lends it writable.
template <typename T, typename = void>
struct exposes_setup : std::false_type {};
template <typename T>
struct exposes_setup<T, std::void_t<decltype(std::declval<T &>().setup_)>> : std::true_type {};
static_assert(!exposes_setup<channel_context>::value, "the set-up member must stay private");
static_assert(std::is_same_v<decltype(std::declval<channel_context &>().setup()), const channel_setup &>,
              "a writable context lends the set-up read-only");

} // namespace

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
