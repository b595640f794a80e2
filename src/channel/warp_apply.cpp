#include "channel/warp_apply.h"

#include "channel/callback_marks.h"
#include "channel/vcoord_workers.h"
#include "utils_log.h"
#include "window/warp_descriptor.h"

namespace {

const char *const fn = "thread_set_eis_warp";

// Waits for a released delivery. True when one was released; false when the
// wait ended only because the channel is stopping. The caller holds
// handover_lock.
bool take_released_warp(channel_lifecycle &life)
{
    while (!life.warp_ready && !channel_stopping(life))
        pthread_cond_wait(&life.warp_ready_cond, &life.handover_lock);
    bool released = life.warp_ready;
    life.warp_ready = false;
    return released;
}

// A stopping channel has nothing left to deliver: the thread sleeps until
// `running` is clear. Every clear of it is followed by the close's signal of
// warp_ready_cond under handover_lock, so the wait cannot miss it.
void wait_for_end(channel_lifecycle &life)
{
    pthread_mutex_lock(&life.handover_lock);
    while (has_flag(life, flag_running))
        pthread_cond_wait(&life.warp_ready_cond, &life.handover_lock);
    pthread_mutex_unlock(&life.handover_lock);
}

// Reports the delivery done and releases handover_lock. The signal comes
// after the unlock, so that the woken generation thread finds the lock free
// instead of waking only to block on it; it re-checks the flag under the lock,
// so the signal cannot be missed.
void report_applied_and_unlock(channel_lifecycle &life)
{
    life.warp_applied = true;
    pthread_mutex_unlock(&life.handover_lock);
    pthread_cond_signal(&life.warp_applied_cond);
}

} // namespace

int (*wait_for_delivery)(pthread_cond_t *, pthread_mutex_t *) = pthread_cond_wait;

void deliver_warp(const channel_callbacks &cb, int32_t channel, warp_descriptor &descriptor,
                  eis_apply_info &info)
{
    if (cb.apply_warp != nullptr) {
        cb.apply_warp(&descriptor);
    } else if (cb.apply_warp_mc != nullptr) {
        info.channel = static_cast<uint8_t>(channel);
        cb.apply_warp_mc(&descriptor, &info);
    }
}

void *thread_set_eis_warp(void *context)
{
    channel_context &ctx = *static_cast<channel_context *>(context);
    const channel_setup &setup = ctx.setup();
    mark_channel_thread(setup.channel); // the warp callback runs here
    log_debug(fn, "Channel %d: %s begin!\n", setup.channel, "set_eis_warp");
    // Each thread runs as soon as the other has done its part: the
    // generation thread waits for warp_applied, this thread for warp_ready,
    // and neither holds handover_lock longer than its part takes.
    while (has_flag(ctx.life, flag_running)) {
        pthread_mutex_lock(&ctx.life.handover_lock);
        const bool stopping = channel_stopping(ctx.life);
        // A wake-up by a close alone delivers nothing: the generation thread
        // may be writing the descriptor at that moment, and only a released
        // delivery guarantees that it is not.
        if (!stopping && take_released_warp(ctx.life)) {
            if (ctx.output.descriptor.input_width == 0 || ctx.output.descriptor.input_height == 0)
                log_debug(fn, "Input invalid.\n");
            else
                deliver_warp(setup.callbacks, setup.channel, ctx.output.descriptor, ctx.apply_info);
        }
        report_applied_and_unlock(ctx.life);
        if (stopping)
            wait_for_end(ctx.life);
    }
    pthread_mutex_lock(&ctx.life.handover_lock);
    report_applied_and_unlock(ctx.life);
    log_debug(fn, "Channel %d: %s end!\n", setup.channel, "set_eis_warp");
    return nullptr;
}

bool release_for_delivery(channel_lifecycle &life)
{
    pthread_mutex_lock(&life.handover_lock);
    life.warp_applied = false;
    life.warp_ready = true;
    const bool stopping = channel_stopping(life);
    // Signalled after the unlock, so that the apply thread does not wake only
    // to block on the lock; it re-checks warp_ready under the lock.
    pthread_mutex_unlock(&life.handover_lock);
    pthread_cond_signal(&life.warp_ready_cond);
    return !stopping;
}

bool await_delivery(channel_lifecycle &life)
{
    pthread_mutex_lock(&life.handover_lock);
    while (!life.warp_applied && !channel_stopping(life))
        wait_for_delivery(&life.warp_applied_cond, &life.handover_lock);
    // Woken by a close before the delivery was reported: the apply thread
    // may still be inside the callback.
    bool delivered = life.warp_applied;
    pthread_mutex_unlock(&life.handover_lock);
    return delivered;
}

void release_warp(channel_lifecycle &life)
{
    pthread_mutex_lock(&life.handover_lock);
    life.warp_ready = true;
    pthread_mutex_unlock(&life.handover_lock);
    pthread_cond_signal(&life.warp_ready_cond);
}

void hand_out_close_warp(channel_context &ctx)
{
    const channel_setup &setup = ctx.setup();
    warp_descriptor &d = ctx.output.descriptor;
    const picture_geometry &g = setup.geometry;
    make_passthrough_warp(d, g.main_size, g.premain_size);
    ctx.apply_info.frame_tag = 0;
    {
        // On the closing thread, which holds the channel's call lock.
        const callback_mark in_callback(setup.channel);
        deliver_warp(setup.callbacks, setup.channel, d, ctx.apply_info);
    }

    // The grids are fitted again as at set-up; their results were checked then.
    config_ver_table_grid(g.main_size, ctx.warp.ver_grid, g.wide_picture);
    config_hor_table_grid(g.main_size, ctx.warp.hor_grid, g.wide_picture);
    write_table_geometry(d, ctx.warp.hor_grid, ctx.warp.ver_grid);
}
