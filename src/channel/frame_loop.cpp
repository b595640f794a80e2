#include "channel/frame_loop.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "channel/callback_marks.h"
#include "channel/path_channel.h"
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
    log_debug(fn, "Channel %d: Create calc_vcoord threads successfully.\n", ctx.setup().channel);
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

// What a fetch came back with: a record, none (the plain callback failed,
// or there is no statistics callback), or a refusal of the extended
// callback, which releases the current descriptor once more and is retried
// after a short sleep.
enum class fetch_result { record, none, refused };

// Fetches the next record into the frame's input, with the control
// record's timing, tuning block and focal length when the extended callback
// delivers them. The tuning block the callback is given is the frame's.
fetch_result fetch_statistics(const channel_callbacks &cb, int32_t channel, const picture_geometry &g,
                              eis_stat_control &control, frame_input &frame)
{
    if (cb.get_stat != nullptr) {
        double frame_time = 0.0;
        if (cb.get_stat(&frame.stat, &frame_time) != 0)
            return fetch_result::none;
        frame.frame_time_ms = frame_time;
        return fetch_result::record;
    }
    if (cb.get_stat_mc == nullptr)
        return fetch_result::none;
    control.channel = static_cast<uint8_t>(channel);
    control.tuning = frame.tuning;
    if (cb.get_stat_mc(&frame.stat, &control) != 0)
        return fetch_result::refused;
    frame.frame_time_ms = static_cast<double>(control.frame_time_ms);
    frame.sample_shift = control.sample_shift;
    frame.tuning = control.tuning;
    if (control.focal_length != 0) {
        float f = static_cast<float>(control.focal_length);
        frame.focal_length_um = f;
        frame.focal_length_px = (f / g.pixel_size_x + f / g.pixel_size_y) * 0.5f;
    }
    return fetch_result::record;
}

void retry_later(channel_lifecycle &life)
{
    release_warp(life);
    usleep(retry_sleep_us);
}

bool warp_enabled(channel_lifecycle &life)
{
    pthread_mutex_lock(&life.flags_lock);
    bool enabled = has_flag(life, flag_warp_enabled);
    pthread_mutex_unlock(&life.flags_lock);
    return enabled;
}

} // namespace

uint16_t usable_sample_count(int32_t channel, uint32_t record_count)
{
    uint16_t count = static_cast<uint16_t>(record_count & 0xFFFFu);
    if (count > EIS_MAX_SAMPLES) {
        log_error(fn, "Channel %d: sample_count %d is above %d, only the first %d samples are used.\n",
                  channel, count, EIS_MAX_SAMPLES, EIS_MAX_SAMPLES);
        count = EIS_MAX_SAMPLES;
    }
    return count;
}

void report_failed_join(const char *which, pthread_t handle, int code)
{
    std::printf("Read thread %s %ld exit code = %d\n", which, static_cast<long>(handle), code);
    std::fflush(stdout);
}

void is_eis_data_ready(const frame_timing &timing, const picture_geometry &g, const frame_input &frame,
                       int32_t channel, motion_state &motion)
{
    motion_samples &samples = motion.samples;
    if (get_gyro_sample_in_rs_linear(timing, frame, channel, samples)) {
        build_rotation_records(g, samples.selected_angles, samples.selected_count, motion.rotation);
    } else {
        log_error("is_eis_data_ready", "Unknow sensor type.\n");
        motion.rotation.count = 0;
    }
    update_angle_param(frame.tuning, channel, motion.smoothing, motion.rotation);
}

void update_angle_param(const eis_tuning_block &tuning, int32_t channel, smoothing_rings &rings,
                        rotation_records &rotation)
{
    if (tuning.smooth_window != 0)
        smooth_rotation_records(tuning, rings, rotation);
    log_record_angles(rotation, channel);
}

search_result find_input(const warp_inputs &in, channel_lifecycle &life, worker_results &halves,
                         window_state &win)
{
    const output_coverage c = cover_output(in.geometry, in.frame.focal_length_px, in.rotation);
    if (!c.worker_pass()) {
        log_debug("find_input", "Too large angle, cannot find input.\n");
        return search_no_window;
    }
    // A wait ended by a stopped worker says nothing about the other one,
    // which may still be writing its half of the grids and its bounds.
    if (!run_vcoord_jobs(life))
        return search_stopped;
    return window_from_halves(in.geometry, c, halves, win);
}

void publish_warp(search_result found, const warp_inputs &in, warp_state &warp, window_state &win,
                  warp_output &out)
{
    switch (found) {
    case search_window:
        do_eis(in, warp, win, out);
        break;
    case search_no_window:
        publish_default_window(in.geometry, out);
        break;
    case search_stopped:
        // The channel is closing and a worker may still be inside its job:
        // nothing that the workers touch, nor the warp, is written now.
        break;
    }
}

void run_warp_work(const warp_inputs &in, channel_lifecycle &life, warp_state &warp, window_state &win,
                   warp_output &out)
{
    publish_warp(find_input(in, life, warp.workers, win), in, warp, win, out);
}

bool delivery_done(pending_delivery &delivery)
{
    if (!delivery.waited) {
        delivery.waited = true;
        delivery.delivered = await_delivery(delivery.life);
    }
    return delivery.delivered;
}

namespace {

bool has_integrators(const axis_integrators &cb)
{
    return cb.yaw_integrator != nullptr || cb.pitch_integrator != nullptr || cb.rotate_integrator != nullptr;
}

// The stages of a cycle after the release of its delivery, up to the first
// write of the descriptor, the tables or the apply record, which waits for
// the delivery to be done.
void run_cycle_stages(channel_context &ctx, const integration_params &params, const eis_stat_control &control,
                      pending_delivery &delivery)
{
    const channel_setup &setup = ctx.setup();
    // The application's integrators run on this thread as its callbacks
    // always have: never while its warp callback for the channel runs.
    if (has_integrators(setup.gyro.integrators) && !delivery_done(delivery))
        return;
    const bool controller = path_controller_on(setup.path);
    ctx.frame.sample_count = usable_sample_count(setup.channel, ctx.frame.stat.sample_count);

    vibration_frequencies &frequencies = current_frequencies(ctx.vib_readout);
    integrate_samples(ctx.frame, params, setup.gyro, ctx.motion, frequencies);
    smart_inter_param_by_freq(setup.gyro.vib_config, frequencies, setup.channel, ctx.frame.tuning);
    if (controller) {
        run_path_cycle(ctx, control.frame_tag, delivery);
        return;
    }
    is_eis_data_ready(setup.timing, setup.geometry, ctx.frame, setup.channel, ctx.motion);

    const bool warping = warp_enabled(ctx.life) && !channel_stopping(ctx.life);
    const warp_inputs in = warp_inputs_of(ctx);
    const search_result found = warping ? find_input(in, ctx.life, ctx.warp.workers, ctx.window) : search_stopped;
    if (!delivery_done(delivery))
        return;
    // It travels with the warp computed in this cycle, which the next
    // release delivers.
    if (setup.callbacks.get_stat_mc != nullptr)
        ctx.apply_info.frame_tag = control.frame_tag;
    publish_warp(found, in, ctx.warp, ctx.window, ctx.output);
}

} // namespace

void run_frame_cycle(channel_context &ctx)
{
    const channel_setup &setup = ctx.setup();
    // Taken before the fetch: a tuning block that comes with this record
    // integrates from the next frame on.
    const integration_params params = take_integration_params(ctx.frame.tuning, setup.geometry.gyro_scale);
    eis_stat_control control{};
    const fetch_result fetched =
        fetch_statistics(setup.callbacks, setup.channel, setup.geometry, control, ctx.frame);
    if (fetched == fetch_result::refused)
        retry_later(ctx.life);
    if (fetched != fetch_result::record)
        return;
    if (!release_for_delivery(ctx.life))
        return;
    // The apply thread delivers the previous cycle's warp while this one
    // integrates and searches.
    pending_delivery delivery{ctx.life};
    run_cycle_stages(ctx, params, control, delivery);
    // Every path through the stages ends with the delivery done, so that the
    // next release finds the apply thread waiting for it.
    delivery_done(delivery);
}

void run_path_cycle(channel_context &ctx, uint32_t tag, pending_delivery &delivery)
{
    // The frame planned now may be one of the look-ahead's older ones: its
    // warp is computed with its own focal length.
    float focal_length_px = ctx.frame.focal_length_px;
    uint32_t planned_tag = 0;
    const bool planned = run_path_step(ctx, tag, focal_length_px, planned_tag);
    const bool warping = planned && warp_enabled(ctx.life) && !channel_stopping(ctx.life);
    const float latest = ctx.frame.focal_length_px;
    ctx.frame.focal_length_px = focal_length_px;
    const warp_inputs in = warp_inputs_of(ctx);
    const search_result found = warping ? find_input(in, ctx.life, ctx.warp.workers, ctx.window) : search_stopped;
    if (delivery_done(delivery)) {
        ctx.apply_info.frame_tag = planned_tag;
        if (warping)
            publish_warp(found, in, ctx.warp, ctx.window, ctx.output);
    }
    ctx.frame.focal_length_px = latest;
}

void *thread_generate_warp_vector(void *context)
{
    channel_context &ctx = *static_cast<channel_context *>(context);
    const channel_setup &setup = ctx.setup();
    mark_channel_thread(setup.channel); // the statistics and integrator callbacks run here
    log_debug(fn, "Channel %d: %s start!\n", setup.channel, "generate_warp_vector");
    reset_warp_points(ctx.warp);
    ctx.life.worker_handshake.fetch_and(~handshake_jobs);
    // The controller's look-ahead fills again from this open's frames; until
    // then the deliveries carry no frame's tag.
    if (path_controller_on(setup.path)) {
        ctx.path.count = 0;
        ctx.apply_info.frame_tag = 0;
    }
    if (start_workers(ctx)) {
        while (has_flag(ctx.life, flag_running))
            run_frame_cycle(ctx);
    }
    release_warp(ctx.life);
    join_worker(ctx.life.bottom_half_thread, "th_id_bot_half");
    join_worker(ctx.life.top_half_thread, "th_id_top_half");
    log_debug(fn, "Channel %d: %s end!\n", setup.channel, "generate_warp_vector");
    return nullptr;
}
