/*
 * Runs a channel's frame cycle on the calling thread, next to real apply and optional worker
 * threads. run() puts the test's script in the channel's slot, where that channel's statistics
 * callback finds it.
 */
#include "cycle_harness.h"

#include "channel/frame_loop.h"
#include "channel/vcoord_workers.h"
#include "channel/warp_apply.h"

namespace {

frame_script scripts[EIS_MAX_CHANNELS];

// The callback is handed neither channel nor user pointer, so each channel has its own
// instantiation to reach its script.
template <unsigned ch> int32_t scripted_stat(eis_stat_record *stat, eis_stat_control *control)
{
    return scripts[ch](*stat, *control) ? 0 : -1;
}

} // namespace

eis_get_stat_mc_fn harness_get_stat_mc(unsigned ch)
{
    static const eis_get_stat_mc_fn fns[] = {scripted_stat<0>, scripted_stat<1>, scripted_stat<2>,
                                             scripted_stat<3>};
    return fns[ch];
}

cycle_harness::cycle_harness(unsigned ch, bool with_workers) : ctx(channel_table[ch]), workers_(with_workers)
{
    // Set before any pthread_create, so the new threads start out seeing this state.
    set_flag(ctx.life, flag_running);
    ctx.life.worker_handshake.fetch_and(~(handshake_jobs | handshake_stopped));
    ctx.life.warp_ready = false;
    ctx.life.warp_applied = false;
    pthread_cond_init(&ctx.life.warp_applied_cond, nullptr);
    pthread_cond_init(&ctx.life.warp_ready_cond, nullptr);
    pthread_create(&apply_, nullptr, thread_set_eis_warp, &ctx);
    if (workers_) {
        pthread_create(&ctx.life.top_half_thread, nullptr, thread_top_half_vcoord, &ctx);
        pthread_create(&ctx.life.bottom_half_thread, nullptr, thread_bottom_half_vcoord, &ctx);
    }
}

cycle_harness::~cycle_harness()
{
    clear_flag(ctx.life, flag_running);
    // Signalling under the lock keeps a thread that tests its condition under it from missing the
    // wake-up; unlocking before the joins lets woken threads take it again.
    pthread_mutex_lock(&ctx.life.handover_lock);
    stop_vcoord_workers(ctx.life);
    pthread_cond_signal(&ctx.life.warp_applied_cond);
    pthread_cond_signal(&ctx.life.warp_ready_cond);
    pthread_mutex_unlock(&ctx.life.handover_lock);
    pthread_join(apply_, nullptr);
    if (workers_) {
        pthread_join(ctx.life.top_half_thread, nullptr);
        pthread_join(ctx.life.bottom_half_thread, nullptr);
        // The context belongs to channel_table and outlives the harness, so no joined handle stays
        // in it.
        ctx.life.top_half_thread = 0;
        ctx.life.bottom_half_thread = 0;
    }
}

void cycle_harness::run(const frame_script &frame)
{
    scripts[ctx.setup().channel] = frame;
    run_frame_cycle(ctx);
}
