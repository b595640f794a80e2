// The exported functions.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "channel/callback_marks.h"
#include "channel/channel_context.h"
#include "channel/frame_loop.h"
#include "channel/path_channel.h"
#include "channel/setup_validation.h"
#include "channel/vcoord_workers.h"
#include "channel/warp_apply.h"
#include "channel/warp_param_init.h"
#include "shared/threads.h"
#include "utils_log.h"

namespace {

constexpr int32_t result_rejected = -1;
constexpr int32_t result_failed = -2;

// Serialises set-up, open and close of one channel when an application
// calls them from several threads. It lives outside the context because a
// set-up wipes the context, locks included. Taken before lifecycle_lock.
pthread_mutex_t channel_call_lock[EIS_MAX_CHANNELS] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                                       PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

// Held by a set-up while it wipes and rebuilds the context, and by
// eis_enable_mc, which must not touch flags or flags_lock meanwhile. Enable
// does not take the call lock: a close holds that while it waits for the
// channel's callbacks, and a callback (or an application thread that a
// callback waits for) may switch warp output. A set-up waits for nothing, so
// an enable waits at most for one set-up. Taken after the call lock.
pthread_mutex_t channel_setup_lock[EIS_MAX_CHANNELS] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                                        PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

class lock_guard {
  public:
    explicit lock_guard(pthread_mutex_t &lock) : lock_(&lock) { pthread_mutex_lock(lock_); }
    ~lock_guard() { pthread_mutex_unlock(lock_); }
    lock_guard(const lock_guard &) = delete;
    lock_guard &operator=(const lock_guard &) = delete;

  private:
    pthread_mutex_t *lock_;
};

class call_guard : public lock_guard {
  public:
    explicit call_guard(uint32_t channel) : lock_guard(channel_call_lock[channel]) {}
};

channel_context *valid_channel(const char *function_name, uint32_t channel)
{
    channel_context *ctx = find_channel(channel);
    if (ctx == nullptr)
        log_error(function_name, "Channel %u is out of range (0 to %d).\n", channel, EIS_MAX_CHANNELS - 1);
    return ctx;
}

// A callback that sets up, opens or closes its own channel would wait for
// itself (a close joins the callback's thread; the close-time warp runs under
// the call lock), so such a call is refused at once and the channel goes on.
bool called_from_own_callback(const char *function_name, uint32_t channel)
{
    if (!inside_callback_of(channel))
        return false;
    log_error(function_name, "Channel %u can not be set up, opened or closed from its own callbacks.\n",
              channel);
    return true;
}

int32_t set_up_channel(const char *function_name, uint32_t channel, const eis_setup_info *setup,
                       eis_apply_warp_fn apply_warp, eis_get_stat_fn get_stat, const char *banner)
{
    channel_context *ctx = valid_channel(function_name, channel);
    if (ctx == nullptr || called_from_own_callback(function_name, channel))
        return result_failed;
    call_guard guard(channel);
    if (has_flag(ctx->life, flag_running)) {
        log_error(function_name, "Cannot setup EIS when it is running.\n");
        return result_failed;
    }
    if (check_eis_setup(channel, setup) != 0)
        return result_rejected;
    {
        lock_guard rebuilding(channel_setup_lock[channel]);
        if (init_warp_param(channel, *setup, apply_warp, get_stat) != 0)
            return result_failed;
        set_flag(ctx->life, flag_set_up);
    }
    write_setup_dump(function_name, banner, *setup);
    return 0;
}

// Stops the running threads the way a close does: the stop bits and both
// signals under handover_lock, so that no wait can miss them.
void signal_stop(channel_context &ctx)
{
    pthread_mutex_lock(&ctx.life.handover_lock);
    stop_vcoord_workers(ctx.life);
    pthread_cond_signal(&ctx.life.warp_applied_cond);
    pthread_cond_signal(&ctx.life.warp_ready_cond);
    pthread_mutex_unlock(&ctx.life.handover_lock);
}

void start_threads(channel_context &ctx)
{
    set_flag(ctx.life, flag_running);
    // A re-opened channel starts with no delivery pending and no worker
    // marked stopped: the previous run's last release and close's stop bits
    // would otherwise deliver a stale warp and hold off the first frames.
    pthread_mutex_lock(&ctx.life.handover_lock);
    ctx.life.warp_ready = false;
    ctx.life.warp_applied = false;
    ctx.life.worker_handshake.fetch_and(~(handshake_jobs | handshake_stopped));
    pthread_mutex_unlock(&ctx.life.handover_lock);
    pthread_cond_init(&ctx.life.warp_applied_cond, nullptr);
    pthread_cond_init(&ctx.life.warp_ready_cond, nullptr);

    ctx.life.gen_thread = 0;
    ctx.life.apply_thread = 0;
    int rc = create_thread(&ctx.life.gen_thread, thread_generate_warp_vector, &ctx);
    if (rc != 0)
        ctx.life.gen_thread = 0;
    else if ((rc = create_thread(&ctx.life.apply_thread, thread_set_eis_warp, &ctx)) != 0)
        ctx.life.apply_thread = 0;
    if (rc != 0) {
        errno = rc;
        perror("pthread_create");
        clear_flag(ctx.life, flag_running);
        if (ctx.life.gen_thread != 0) {
            // Without an apply thread the generation thread would wait in
            // its first hand-over forever; stop it as a close would.
            signal_stop(ctx);
            pthread_join(ctx.life.gen_thread, nullptr);
            ctx.life.gen_thread = 0;
        }
        return;
    }
    log_info("eis_open_mc", "Open EIS for channel %d.\n", ctx.setup().channel);
    name_thread(ctx.life.gen_thread, "generate_warp_vector");
    name_thread(ctx.life.apply_thread, "set_eis_warp");
}

void stop_threads(channel_context &ctx)
{
    pthread_mutex_lock(&ctx.life.flags_lock);
    clear_flag(ctx.life, flag_warp_enabled);
    pthread_mutex_unlock(&ctx.life.flags_lock);
    clear_flag(ctx.life, flag_running);
    signal_stop(ctx);
    pthread_join(ctx.life.apply_thread, nullptr);
    ctx.life.apply_thread = 0;
    pthread_join(ctx.life.gen_thread, nullptr);
    ctx.life.gen_thread = 0;
    log_info("eis_close_mc", "Close EIS for channel %d.\n", ctx.setup().channel);
}

const eis_version_info library_version = {1, 13, 0, 0x20210506, "Kestralon K9 EIS Library for All Channels"};

} // namespace

extern "C" {

EIS_MC_API int32_t eis_setup_mc(uint32_t channel, const eis_setup_info *setup)
{
    char banner[80];
    std::snprintf(banner, sizeof banner, "===================== Channel %d =====================\n",
                  static_cast<int>(channel));
    return set_up_channel("eis_setup_mc", channel, setup, nullptr, nullptr, banner);
}

EIS_MC_API int32_t eis_setup(const eis_setup_info *setup, eis_apply_warp_fn apply_warp,
                             eis_get_stat_fn get_stat)
{
    return set_up_channel("eis_setup", 0, setup, apply_warp, get_stat,
                          "====================== Channel 0 ====================== \n");
}

EIS_MC_API int32_t eis_set_path_mc(uint32_t channel, const eis_path_setup *path)
{
    const char *fn = "eis_set_path_mc";
    channel_context *ctx = valid_channel(fn, channel);
    if (ctx == nullptr)
        return result_failed;
    call_guard guard(channel);
    if (!has_flag(ctx->life, flag_set_up) || has_flag(ctx->life, flag_running) || ctx->path.opened) {
        log_error(fn, "Channel %d: the path is chosen after eis_setup_mc and before eis_open_mc.\n",
                  static_cast<int>(channel));
        return result_failed;
    }
    if (path == nullptr) {
        log_error(fn, "path pointer NULL\n");
        return result_rejected;
    }
    constexpr uint32_t leading_fields = 3 * sizeof(uint32_t);
    if (path->size < leading_fields || path->size > sizeof(eis_path_setup)) {
        log_error(fn, "Path record size %u is not between %u and %u.\n", path->size, leading_fields,
                  static_cast<uint32_t>(sizeof(eis_path_setup)));
        return result_rejected;
    }
    lock_guard rebuilding(channel_setup_lock[channel]);
    return configure_path(*path, path->size, *ctx);
}

EIS_MC_API int32_t eis_open_mc(uint32_t channel)
{
    channel_context *ctx = valid_channel("eis_open_mc", channel);
    if (ctx == nullptr || called_from_own_callback("eis_open_mc", channel))
        return result_failed;
    call_guard guard(channel);
    if (!has_flag(ctx->life, flag_set_up)) {
        log_error("eis_open_mc", "EIS has not be setup for channel %d.\n", static_cast<int>(channel));
    } else {
        pthread_mutex_lock(&ctx->life.lifecycle_lock);
        if (!has_flag(ctx->life, flag_running)) {
            // Before the threads start, which then see it written.
            ctx->path.opened = true;
            start_threads(*ctx);
            ctx->path.opened = has_flag(ctx->life, flag_running);
        }
        pthread_mutex_unlock(&ctx->life.lifecycle_lock);
    }
    return has_flag(ctx->life, flag_running) ? 0 : result_failed;
}

EIS_MC_API int32_t eis_close_mc(uint32_t channel)
{
    channel_context *ctx = valid_channel("eis_close_mc", channel);
    if (ctx == nullptr || called_from_own_callback("eis_close_mc", channel))
        return result_failed;
    usleep(10000);
    call_guard guard(channel);
    if (!has_flag(ctx->life, flag_set_up)) {
        log_error("eis_close_mc", "EIS not inited for channel 0.\n");
    } else {
        pthread_mutex_lock(&ctx->life.lifecycle_lock);
        if (has_flag(ctx->life, flag_running))
            stop_threads(*ctx);
        pthread_mutex_unlock(&ctx->life.lifecycle_lock);
        if (!has_flag(ctx->life, flag_running))
            hand_out_horizon(*ctx);
        if (ctx->frame.tuning.filter_flags & EIS_FILTER_RESET_WARP_ON_CLOSE)
            hand_out_close_warp(*ctx);
    }
    return has_flag(ctx->life, flag_running) ? result_failed : 0;
}

EIS_MC_API int32_t eis_enable_mc(uint32_t channel, uint32_t enable)
{
    channel_context *ctx = valid_channel("eis_enable_mc", channel);
    if (ctx == nullptr)
        return result_failed;
    lock_guard no_setup(channel_setup_lock[channel]);
    if (!has_flag(ctx->life, flag_set_up))
        return result_failed;
    pthread_mutex_lock(&ctx->life.flags_lock);
    if (enable & 1u)
        set_flag(ctx->life, flag_warp_enabled);
    else
        clear_flag(ctx->life, flag_warp_enabled);
    pthread_mutex_unlock(&ctx->life.flags_lock);
    return 0;
}

EIS_MC_API int32_t eis_get_vibrate_frequency_mc(uint32_t channel, eis_vibrate_frequency *out)
{
    const char *fn = "eis_get_vibrate_frequency_mc";
    channel_context *ctx = valid_channel(fn, channel);
    if (ctx == nullptr)
        return result_failed;
    float frequencies[vib_direction_count];
    if (!read_vibration(ctx->vib_readout, frequencies)) {
        log_error(fn, "Channel %d: vibration frequency detect is NOT enabled\n", static_cast<int>(channel));
        return result_failed;
    }
    if (out == nullptr) {
        log_error(fn, "output pointer NULL\n");
        return result_failed;
    }
    out->pitch = frequencies[vib_pitch];
    out->yaw = frequencies[vib_yaw];
    out->rotate = frequencies[vib_rotate];
    out->reserved = 0;
    return 0;
}

EIS_MC_API int32_t eis_version(eis_version_info *out)
{
    if (out == nullptr) {
        log_error("eis_version", "output pointer NULL\n");
        return result_failed;
    }
    *out = library_version;
    return 0;
}

EIS_MC_API int32_t eis_open(void)
{
    return eis_open_mc(0);
}
EIS_MC_API int32_t eis_close(void)
{
    return eis_close_mc(0);
}
EIS_MC_API int32_t eis_enable(uint32_t enable)
{
    return eis_enable_mc(0, enable);
}
EIS_MC_API int32_t get_vibrate_frequency(eis_vibrate_frequency *out)
{
    return eis_get_vibrate_frequency_mc(0, out);
}

} // extern "C"
