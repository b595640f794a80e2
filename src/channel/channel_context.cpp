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

void reset_warp_points(channel_context &ctx)
{
    std::memset(static_cast<void *>(ctx.warp.hor_points), 0, sizeof ctx.warp.hor_points);
    std::memset(static_cast<void *>(ctx.warp.ver_points), 0, sizeof ctx.warp.ver_points);
    std::memset(static_cast<void *>(ctx.warp.ideal_points), 0, sizeof ctx.warp.ideal_points);
    for (int r = 0; r < max_grid_rows; ++r) {
        for (int c = 0; c < max_grid_cols; ++c) {
            ctx.warp.hor_points[r][c].x = ctx.hor_grid.col_pos[c];
            ctx.warp.ver_points[r][c].x = ctx.ver_grid.col_pos[c];
            ctx.warp.ver_points[r][c].y = ctx.ver_grid.row_pos[r];
        }
    }
}
