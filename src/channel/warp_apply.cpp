#include "channel/warp_apply.h"

#include <unistd.h>

#include "channel/vcoord_workers.h"
#include "utils_log.h"
#include "window/warp_descriptor.h"

namespace {

const char *const fn = "thread_set_eis_warp";
constexpr useconds_t handover_sleep_us = 100;

// Waits for a released delivery. True when one was released; false when the
// wait ended only because the channel is stopping. The caller holds
// handover_lock.
bool take_released_warp(channel_context &ctx)
{
    while (!ctx.life.warp_ready && !channel_stopping(ctx.life))
        pthread_cond_wait(&ctx.life.warp_ready_cond, &ctx.life.handover_lock);
    bool released = ctx.life.warp_ready;
    ctx.life.warp_ready = false;
    return released;
}

void report_applied(channel_context &ctx)
{
    ctx.life.warp_applied = true;
    pthread_cond_signal(&ctx.life.warp_applied_cond);
}

} // namespace

void deliver_warp(channel_context &ctx)
{
    if (ctx.callbacks.apply_warp != nullptr) {
        ctx.callbacks.apply_warp(&ctx.descriptor);
    } else if (ctx.callbacks.apply_warp_mc != nullptr) {
        ctx.apply_info.channel = static_cast<uint8_t>(ctx.channel);
        ctx.callbacks.apply_warp_mc(&ctx.descriptor, &ctx.apply_info);
    }
}

void *thread_set_eis_warp(void *context)
{
    channel_context &ctx = *static_cast<channel_context *>(context);
    log_debug(fn, "Channel %d: %s begin!\n", ctx.channel, "set_eis_warp");
    while (has_flag(ctx.life, flag_running)) {
        pthread_mutex_lock(&ctx.life.handover_lock);
        if (!channel_stopping(ctx.life)) {
            // A wake-up by a close alone delivers nothing: the generation
            // thread may be writing the descriptor at that moment, and only
            // a released delivery guarantees that it is not.
            if (take_released_warp(ctx)) {
                if (ctx.descriptor.input_width == 0 || ctx.descriptor.input_height == 0)
                    log_debug(fn, "Input invalid.\n");
                else
                    deliver_warp(ctx);
            }
            usleep(handover_sleep_us);
        }
        report_applied(ctx);
        pthread_mutex_unlock(&ctx.life.handover_lock);
        usleep(handover_sleep_us);
    }
    usleep(handover_sleep_us);
    pthread_mutex_lock(&ctx.life.handover_lock);
    report_applied(ctx);
    pthread_mutex_unlock(&ctx.life.handover_lock);
    log_debug(fn, "Channel %d: %s end!\n", ctx.channel, "set_eis_warp");
    return nullptr;
}

bool hand_over_warp(channel_context &ctx)
{
    pthread_mutex_lock(&ctx.life.handover_lock);
    ctx.life.warp_applied = false;
    ctx.life.warp_ready = true;
    pthread_cond_signal(&ctx.life.warp_ready_cond);
    if (channel_stopping(ctx.life)) {
        pthread_mutex_unlock(&ctx.life.handover_lock);
        return false;
    }
    usleep(handover_sleep_us);
    while (!ctx.life.warp_applied && !channel_stopping(ctx.life))
        pthread_cond_wait(&ctx.life.warp_applied_cond, &ctx.life.handover_lock);
    // Woken by a close before the delivery was reported: the apply thread
    // may still be inside the callback.
    bool delivered = ctx.life.warp_applied;
    pthread_mutex_unlock(&ctx.life.handover_lock);
    return delivered;
}

void release_warp(channel_context &ctx)
{
    pthread_mutex_lock(&ctx.life.handover_lock);
    ctx.life.warp_ready = true;
    pthread_cond_signal(&ctx.life.warp_ready_cond);
    pthread_mutex_unlock(&ctx.life.handover_lock);
}

void hand_out_close_warp(channel_context &ctx)
{
    make_passthrough_warp(ctx.descriptor, ctx.geometry.main_size, ctx.geometry.premain_size);
    ctx.apply_info.frame_tag = 0;
    deliver_warp(ctx);

    // The grids are fitted again as at set-up; their results were checked then.
    config_ver_table_grid(ctx.geometry.main_size, ctx.ver_grid, ctx.geometry.wide_picture);
    config_hor_table_grid(ctx.geometry.main_size, ctx.hor_grid, ctx.geometry.wide_picture);
    write_table_geometry(ctx.descriptor, ctx.hor_grid, ctx.ver_grid);
}
