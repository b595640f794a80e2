#include "channel/frame_loop.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "channel/vcoord_workers.h"
#include "channel/warp_apply.h"
#include "motion/angle_smoothing.h"
#include "motion/filter_strength.h"
#include "motion/gyro_integration.h"
#include "motion/rotation_records.h"
#include "motion/sample_selection.h"
#include "shared/threads.h"
#include "utils_log.h"
#include "window/warp_update.h"

namespace {

const char *const fn = "thread_generate_warp_vector";
constexpr useconds_t retry_sleep_us = 100;

bool start_workers(channel_context &ctx)
{
    ctx.life.top_half_thread = 0;
    ctx.life.bottom_half_thread = 0;
    pthread_t top = 0;
    pthread_t bottom = 0;
    int rc = create_thread(&top, thread_top_half_vcoord, &ctx);
    if (rc == 0) {
        ctx.life.top_half_thread = top;
        rc = create_thread(&bottom, thread_bottom_half_vcoord, &ctx);
        if (rc == 0)
            ctx.life.bottom_half_thread = bottom;
    }
    if (rc != 0) {
        // The error comes back as a result, not in errno.
        errno = rc;
        perror("pthread_create calc_vcoord threads failed\n");
        if (ctx.life.top_half_thread != 0) {
            pthread_join(ctx.life.top_half_thread, nullptr);
            ctx.life.top_half_thread = 0;
        }
        if (ctx.life.bottom_half_thread != 0) {
            pthread_join(ctx.life.bottom_half_thread, nullptr);
            ctx.life.bottom_half_thread = 0;
        }
        return false;
    }
    log_debug(fn, "Channel %d: Create calc_vcoord threads successfully.\n", ctx.channel);
    name_thread(ctx.life.top_half_thread, "top_half_vcoord");
    name_thread(ctx.life.bottom_half_thread, "bottom_half_vcoord");
    return true;
}

void join_worker(pthread_t &handle, const char *which)
{
    if (handle == 0)
        return;
    void *exit_value = nullptr;
    int rc = pthread_join(handle, &exit_value);
    if (rc == 0)
        handle = 0;
    else
        report_failed_join(which, handle, rc);
}

// Fetches the next record. True when one was delivered.
bool fetch_statistics(channel_context &ctx, eis_stat_control &control)
{
    const channel_callbacks &cb = ctx.callbacks;
    if (cb.get_stat != nullptr) {
        double frame_time = 0.0;
        if (cb.get_stat(&ctx.stat, &frame_time) != 0)
            return false;
        ctx.timing.frame_time_ms = frame_time;
        return true;
    }
    if (cb.get_stat_mc == nullptr)
        return false;
    control.channel = static_cast<uint8_t>(ctx.channel);
    control.tuning = ctx.tuning;
    if (cb.get_stat_mc(&ctx.stat, &control) != 0) {
        release_warp(ctx);
        usleep(retry_sleep_us);
        return false;
    }
    ctx.timing.frame_time_ms = static_cast<double>(control.frame_time_ms);
    ctx.timing.sample_shift = control.sample_shift;
    ctx.tuning = control.tuning;
    if (control.focal_length != 0) {
        float f = static_cast<float>(control.focal_length);
        ctx.geometry.focal_length_um = f;
        ctx.geometry.focal_length_px = (f / ctx.geometry.pixel_size_x + f / ctx.geometry.pixel_size_y) * 0.5f;
    }
    return true;
}

bool warp_enabled(channel_context &ctx)
{
    pthread_mutex_lock(&ctx.life.flags_lock);
    bool enabled = has_flag(ctx.life, flag_warp_enabled);
    pthread_mutex_unlock(&ctx.life.flags_lock);
    return enabled;
}

} // namespace

uint16_t usable_sample_count(const channel_context &ctx, uint32_t record_count)
{
    uint16_t count = static_cast<uint16_t>(record_count & 0xFFFFu);
    if (count > EIS_MAX_SAMPLES) {
        log_error(fn, "Channel %d: sample_count %d is above %d, only the first %d samples are used.\n",
                  ctx.channel, count, EIS_MAX_SAMPLES, EIS_MAX_SAMPLES);
        count = EIS_MAX_SAMPLES;
    }
    return count;
}

void report_failed_join(const char *which, pthread_t handle, int code)
{
    std::printf("Read thread %s %ld exit code = %d\n", which, static_cast<long>(handle), code);
    std::fflush(stdout);
}

void is_eis_data_ready(channel_context &ctx)
{
    motion_samples &samples = ctx.motion.samples;
    if (get_gyro_sample_in_rs_linear(ctx.timing, ctx.sample_count, ctx.channel, samples)) {
        build_rotation_records(ctx.geometry, samples.selected_angles, samples.selected_count,
                               ctx.motion.rotation);
    } else {
        log_error("is_eis_data_ready", "Unknow sensor type.\n");
        ctx.motion.rotation.count = 0;
    }
    update_angle_param(ctx);
}

void update_angle_param(channel_context &ctx)
{
    if (ctx.tuning.smooth_window != 0)
        smooth_rotation_records(ctx.tuning, ctx.motion.rotation);
    log_record_angles(ctx.motion.rotation, ctx.channel);
}

search_result find_input(channel_context &ctx)
{
    const output_coverage c = cover_output(ctx.geometry, ctx.motion.rotation);
    if (!c.worker_pass()) {
        log_debug("find_input", "Too large angle, cannot find input.\n");
        return search_no_window;
    }
    // A wait ended by a stopped worker says nothing about the other one,
    // which may still be writing its half of the grids and its bounds.
    if (!run_vcoord_jobs(ctx))
        return search_stopped;
    return window_from_halves(ctx.geometry, c, ctx.workers, ctx.window);
}

void run_warp_work(channel_context &ctx)
{
    switch (find_input(ctx)) {
    case search_window:
        do_eis(warp_inputs_of(ctx), ctx.ver_grid, ctx.hor_grid, ctx.warp, ctx.window, warp_output_of(ctx));
        break;
    case search_no_window:
        publish_default_window(ctx.geometry, warp_output_of(ctx));
        break;
    case search_stopped:
        // The channel is closing and a worker may still be inside its job:
        // nothing that the workers touch, nor the warp, is written now.
        break;
    }
}

void run_frame_cycle(channel_context &ctx)
{
    const integration_params params = take_integration_params(ctx.tuning, ctx.geometry.gyro_scale);
    eis_stat_control control{};
    if (!fetch_statistics(ctx, control))
        return;
    if (!hand_over_warp(ctx))
        return;
    if (ctx.callbacks.get_stat_mc != nullptr)
        ctx.apply_info.frame_tag = control.frame_tag;
    ctx.sample_count = usable_sample_count(ctx, ctx.stat.sample_count);

    vibration_frequencies &frequencies = current_frequencies(ctx.vib_readout);
    integrate_samples(ctx.stat, ctx.sample_count, params, ctx.callbacks.integrators, ctx.calibration,
                      ctx.vib_config, ctx.motion, frequencies);
    smart_inter_param_by_freq(ctx.vib_config, frequencies, ctx.channel, ctx.tuning);
    is_eis_data_ready(ctx);

    if (!warp_enabled(ctx) || channel_stopping(ctx.life))
        return;
    run_warp_work(ctx);
}

void *thread_generate_warp_vector(void *context)
{
    channel_context &ctx = *static_cast<channel_context *>(context);
    log_debug(fn, "Channel %d: %s start!\n", ctx.channel, "generate_warp_vector");
    reset_warp_points(ctx);
    ctx.life.worker_handshake.fetch_and(~handshake_jobs);
    if (start_workers(ctx)) {
        while (has_flag(ctx.life, flag_running))
            run_frame_cycle(ctx);
    }
    release_warp(ctx);
    join_worker(ctx.life.bottom_half_thread, "th_id_bot_half");
    join_worker(ctx.life.top_half_thread, "th_id_top_half");
    log_debug(fn, "Channel %d: %s end!\n", ctx.channel, "generate_warp_vector");
    return nullptr;
}
