// Drives a set-up channel with arbitrary statistics and control records.
//
// The fuzzer's thread stands in for the generation thread: it calls the frame
// loop's run_frame_cycle() once per record, and the statistics callback serves
// the next record of the input. The apply thread and the two vertical
// coordinate workers are not started; their turns run where the generation
// thread would let them run, in its waits: the cycle waits for the
// delivery through wait_for_delivery(), and run_vcoord_jobs() for the halves
// through wait_for_change(); this binary points both at the other threads'
// turns, so that a released warp is delivered and the requested halves are
// done on the spot. The pause after a refused fetch is this binary's usleep
// (see fuzz_support.h), which takes the same turns: the warp it releases is
// delivered there. The library's code is unchanged, one input is one
// deterministic run, and no input pays for thread start-up or sleeps.
//
// Each half of the vertical coordinates is also computed by the plain
// record search, which must give the same bits.
//
// Every input sets its channel up afresh, so nothing carries over between
// inputs; the library-wide smoothing rings are reset too.
#include <cstdlib>
#include <cstring>

#include "channel/channel_context.h"
#include "channel/frame_loop.h"
#include "channel/warp_apply.h"
#include "frame_fuzz_input.h"
#include "fuzz_support.h"
#include "shared/futex_word.h"
#include "warp/lens_model.h"
#include "warp/vertical_coords.h"

namespace {

struct picture_set {
    eis_size vin;
    eis_bin bin;
    eis_cell cell;
    eis_size premain;
    eis_size output;
    int32_t eis_width;
    int32_t eis_height;
};

// Accepted geometries: the fuzzing is about the frames, the setup target
// covers the records that are refused.
const picture_set geometries[frame_geometry_count] = {
    {{1920, 1080}, {1, 1}, {2.0, 2.0}, {1920, 1080}, {1920, 1080}, 1536, 864},
    {{3840, 2160}, {1, 1}, {1.0, 1.0}, {3840, 2160}, {3840, 2160}, 3072, 1728},
    {{640, 480}, {1, 1}, {3.0, 3.0}, {640, 480}, {640, 480}, 512, 384},
    {{1920, 1080}, {2, 2}, {1.5, 1.5}, {1920, 1080}, {1280, 720}, 1024, 576},
    {{2000, 1200}, {1, 1}, {2.0, 2.0}, {2000, 1200}, {1920, 1080}, 1920, 1080},
    {{64, 48}, {1, 1}, {2.0, 2.0}, {64, 48}, {32, 16}, 16, 8},
    {{1920, 1}, {1, 1}, {2.0, 2.0}, {1920, 1080}, {1920, 1080}, 1536, 864},
    {{1080, 1920}, {1, 2}, {2.0, 1.0}, {1080, 1920}, {1080, 1920}, 864, 1536},
};

struct camera_buffers {
    int16_t *hor_table = nullptr;
    int16_t *ver_table = nullptr;
    float *radius_table = nullptr;
    void *heap = nullptr;

    ~camera_buffers()
    {
        std::free(hor_table);
        std::free(ver_table);
        std::free(radius_table);
        std::free(heap);
    }
};

// The input being served and what the records have set so far.
struct frame_source {
    byte_reader *in = nullptr;
    uint32_t channel = 0;
    bool warp_enabled = false;
    uint32_t records = 0;
    uint32_t counter = 0;
    uint32_t wave_position = 0;
    frame_fuzz_steps steps{};
    eis_size premain{};
    const int16_t *hor_table = nullptr;
    const int16_t *ver_table = nullptr;
};

frame_source source;
channel_context *running_channel = nullptr;

void fill_wave(eis_stat_record &stat, uint16_t count, const frame_fuzz_wave &wave)
{
    const uint32_t half = wave.half_period != 0 ? wave.half_period : 1;
    for (uint16_t i = 0; i < count; ++i) {
        eis_gyro_sample &g = stat.samples[i];
        std::memset(&g, 0, sizeof g);
        g.counter = source.counter++;
        int16_t value =
            ((source.wave_position++ / half) & 1u) ? wave.amplitude : static_cast<int16_t>(-wave.amplitude);
        if (wave.axis_mask & 1u)
            g.gyro_x = value;
        if (wave.axis_mask & 2u)
            g.gyro_y = value;
        if (wave.axis_mask & 4u)
            g.gyro_z = value;
    }
}

void fill_samples(eis_stat_record &stat, uint16_t count, byte_reader &in)
{
    for (uint16_t i = 0; i < count; ++i) {
        const frame_fuzz_sample s = in.take<frame_fuzz_sample>();
        eis_gyro_sample &g = stat.samples[i];
        std::memset(&g, 0, sizeof g);
        source.counter += s.counter_step;
        g.counter = source.counter;
        g.gyro_x = s.gyro_x;
        g.gyro_y = s.gyro_y;
        g.gyro_z = s.gyro_z;
    }
}

// Serves the next record. control is null for the plain callback form.
int32_t serve_record(eis_stat_record *stat, eis_stat_control *control, double *frame_time_ms)
{
    byte_reader &in = *source.in;
    if (in.left() == 0)
        return -1;
    const frame_fuzz_record r = in.take<frame_fuzz_record>();
    if (r.flags & record_toggle_enable) {
        source.warp_enabled = !source.warp_enabled;
        eis_enable_mc(source.channel, source.warp_enabled ? 1u : 0u);
    }
    if (r.flags & record_fetch_fails)
        return -1;
    if (r.flags & record_tuning) {
        const eis_tuning_block tuning = in.take<eis_tuning_block>();
        if (control != nullptr)
            control->tuning = tuning;
    }
    if (r.flags & record_steps)
        source.steps = in.take<frame_fuzz_steps>();

    stat->sample_count = r.sample_count;
    uint16_t count = static_cast<uint16_t>(r.sample_count & 0xFFFFu);
    if (count > EIS_MAX_SAMPLES)
        count = EIS_MAX_SAMPLES;
    if (r.flags & record_wave)
        fill_wave(*stat, count, in.take<frame_fuzz_wave>());
    else
        fill_samples(*stat, count, in);

    ++source.records;
    if (control != nullptr) {
        control->frame_time_ms = r.frame_time_ms;
        control->sample_shift = r.sample_shift;
        control->frame_tag = source.records;
        control->focal_length = r.focal_length;
    } else {
        *frame_time_ms = static_cast<double>(r.frame_time_ms);
    }
    return 0;
}

int32_t get_stat(eis_stat_record *stat, double *frame_time_ms)
{
    return serve_record(stat, nullptr, frame_time_ms);
}

int32_t get_stat_mc(eis_stat_record *stat, eis_stat_control *control)
{
    if (control->channel != source.channel)
        fuzz_fail("control record names another channel");
    return serve_record(stat, control, nullptr);
}

int32_t apply_warp(warp_descriptor *warp)
{
    check_delivered_warp(*warp, source.premain, source.hor_table, source.ver_table);
    return 0;
}

int32_t apply_warp_mc(warp_descriptor *warp, eis_apply_info *info)
{
    if (info->channel != source.channel)
        fuzz_fail("apply info names another channel");
    check_delivered_warp(*warp, source.premain, source.hor_table, source.ver_table);
    return 0;
}

int32_t integrate_pitch(double *angle, const eis_gyro_sample *)
{
    *angle += source.steps.pitch;
    return 0;
}
int32_t integrate_yaw(double *angle, const eis_gyro_sample *)
{
    *angle += source.steps.yaw;
    return 0;
}
int32_t integrate_rotate(double *angle, const eis_gyro_sample *)
{
    *angle += source.steps.rotate;
    return 0;
}

// A worker's half, computed by the pruned search and checked against the
// plain one from the same starting points: any difference in a row, a
// column or a bound is a fault, reported as a crash.
void compute_half_checked(channel_context &ctx, frame_window &bounds, grid_half half)
{
    static warp_point_grid start_ver, start_hor, plain_ver, plain_hor;
    std::memcpy(start_ver, ctx.warp.ver_points, sizeof start_ver);
    std::memcpy(start_hor, ctx.warp.hor_points, sizeof start_hor);
    frame_window plain_bounds = bounds;
    compute_vcoord_half_plain(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, plain_bounds, half);
    std::memcpy(plain_ver, ctx.warp.ver_points, sizeof plain_ver);
    std::memcpy(plain_hor, ctx.warp.hor_points, sizeof plain_hor);
    std::memcpy(ctx.warp.ver_points, start_ver, sizeof start_ver);
    std::memcpy(ctx.warp.hor_points, start_hor, sizeof start_hor);
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, bounds, half);
    if (std::memcmp(plain_ver, ctx.warp.ver_points, sizeof plain_ver) != 0 ||
        std::memcmp(plain_hor, ctx.warp.hor_points, sizeof plain_hor) != 0 ||
        std::memcmp(&plain_bounds, &bounds, sizeof bounds) != 0)
        std::abort();
}

// The turns of the apply thread and the workers, taken whenever the
// generation side waits or sleeps. The real threads do the same steps under
// the same conditions; running on this thread they need no lock
// (await_delivery holds handover_lock where it waits, as the apply thread
// would while delivering).
void run_other_threads()
{
    if (running_channel == nullptr)
        return;
    channel_context &ctx = *running_channel;
    if (ctx.life.warp_ready) {
        ctx.life.warp_ready = false;
        if (ctx.output.descriptor.input_width != 0 && ctx.output.descriptor.input_height != 0)
            deliver_warp(ctx.setup().callbacks, ctx.setup().channel, ctx.output.descriptor, ctx.apply_info);
        ctx.life.warp_applied = true;
    }
    uint32_t jobs = ctx.life.worker_handshake.load(std::memory_order_acquire);
    if (jobs & handshake_top_job) {
        compute_half_checked(ctx, ctx.warp.workers.top_half_bounds, grid_half::top);
        ctx.life.worker_handshake.fetch_and(~handshake_top_job, std::memory_order_release);
    }
    if (jobs & handshake_bottom_job) {
        compute_half_checked(ctx, ctx.warp.workers.bottom_half_bounds, grid_half::bottom);
        ctx.life.worker_handshake.fetch_and(~handshake_bottom_job, std::memory_order_release);
    }
}

eis_setup_info make_setup(const frame_fuzz_camera &cam, camera_buffers &b)
{
    const picture_set &p = geometries[cam.geometry % frame_geometry_count];
    eis_setup_info s;
    std::memset(&s, 0, sizeof s);
    s.channel_id = static_cast<uint8_t>(cam.channel & 3u);
    s.sensor_type = cam.sensor_type;
    s.vin = p.vin;
    s.vin_bin = p.bin;
    s.vin_cell = p.cell;
    s.premain = p.premain;
    s.output = p.output;
    s.eis_output_width = p.eis_width;
    s.eis_output_height = p.eis_height;
    s.opt_center = {cam.opt_center_x, cam.opt_center_y};
    s.vin_frame_rate = cam.vin_frame_rate;
    s.vin_vblank = cam.vin_vblank;
    s.lens_focal_length = cam.lens_focal_length;

    s.gyro_lsb = cam.gyro_lsb;
    s.gyro_sample_rate = cam.gyro_sample_rate;
    s.gyro_shift.counter = cam.shift_counter;
    s.gyro_shift.gyro_x = cam.gyro_shift[0];
    s.gyro_shift.gyro_y = cam.gyro_shift[1];
    s.gyro_shift.gyro_z = cam.gyro_shift[2];
    s.gravity_axis = cam.gravity_axis;

    s.smooth_window = cam.smooth_window;
    s.pitch_smooth_steepness = cam.smooth_steepness[0];
    s.yaw_smooth_steepness = cam.smooth_steepness[1];
    s.rotate_smooth_steepness = cam.smooth_steepness[2];
    s.pitch_smooth_gain = cam.smooth_gain[0];
    s.yaw_smooth_gain = cam.smooth_gain[1];
    s.rotate_smooth_gain = cam.smooth_gain[2];
    s.filter_flags = cam.filter_flags;
    s.filter_scale_pitch = cam.filter_scale[0];
    s.filter_scale_yaw = cam.filter_scale[1];
    s.filter_scale_rotate = cam.filter_scale[2];
    s.vibration_detect = cam.vibration_detect;
    s.vib_count_threshold = cam.vib_count_threshold;
    s.vib_level_threshold = cam.vib_level_threshold;

    if (!(cam.options & frame_no_tables)) {
        b.hor_table = static_cast<int16_t *>(std::malloc(EIS_TABLE_BUFFER_BYTES));
        b.ver_table = static_cast<int16_t *>(std::malloc(EIS_TABLE_BUFFER_BYTES));
    }
    s.hor_table = b.hor_table;
    s.ver_table = b.ver_table;

    s.lens_mode = cam.lens_mode;
    s.lens_fov = cam.lens_fov;
    s.lens_radius_count = cam.lens_radius_count;
    if ((s.lens_mode & 0xFu) == EIS_LENS_MODE_TABLE) {
        const size_t n = s.lens_radius_count; // exactly what the record declares
        b.radius_table = static_cast<float *>(std::malloc(n * sizeof(float)));
        for (size_t i = 0; i < n; ++i) {
            float x = static_cast<float>(i);
            b.radius_table[i] = x * cam.radius_step + x * x * cam.radius_curve;
        }
        s.lens_radius_table = b.radius_table;
        // Exactly the memory the library asks for.
        int64_t bytes = lens_lut_heap_bytes(s);
        if (bytes <= 0)
            bytes = 8;
        b.heap = std::malloc(static_cast<size_t>(bytes));
        s.heap_addr = b.heap;
        s.heap_size = static_cast<int32_t>(bytes);
    }

    if (cam.options & frame_stat_mc)
        s.eis_get_stat_mc = get_stat_mc;
    else
        s.eis_get_stat = get_stat;
    if (cam.options & frame_warp_mc)
        s.eis_apply_warp_mc = apply_warp_mc;
    else
        s.eis_apply_warp = apply_warp;
    if (cam.options & frame_integrators) {
        s.pitch_integrator = integrate_pitch;
        s.yaw_integrator = integrate_yaw;
        s.rotate_integrator = integrate_rotate;
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    set_sleep_hook(run_other_threads);
    wait_for_change = [](const std::atomic<uint32_t> &, uint32_t, uint32_t) { run_other_threads(); };
    wait_for_delivery = [](pthread_cond_t *, pthread_mutex_t *) {
        run_other_threads();
        return 0;
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_reader in(data, size);
    const frame_fuzz_camera cam = in.take<frame_fuzz_camera>();
    camera_buffers buffers;
    const eis_setup_info setup = make_setup(cam, buffers);
    const uint32_t ch = setup.channel_id;

    source = frame_source{};
    source.in = &in;
    source.channel = ch;
    source.counter = cam.shift_counter;
    source.premain = setup.premain;
    source.hor_table = setup.hor_table;
    source.ver_table = setup.ver_table;

    channel_context &ctx = channel_table[ch];
    if (eis_setup_mc(ch, &setup) == 0) {
        if (cam.options & frame_enable) {
            source.warp_enabled = true;
            eis_enable_mc(ch, 1);
        }
        // What eis_open_mc and the generation thread do before the first
        // cycle, less starting threads.
        set_flag(ctx.life, flag_running);
        reset_warp_points(ctx.warp);
        running_channel = &ctx;
        while (in.left() > 0)
            run_frame_cycle(ctx);
        running_channel = nullptr;
        clear_flag(ctx.life, flag_running);

        // The channel is no longer running: eis_close_mc only hands out the
        // close-time warp, when the last tuning block asks for it.
        eis_close_mc(ch);
        eis_vibrate_frequency frequency;
        eis_get_vibrate_frequency_mc(ch, &frequency);
    }
    wipe_channel(ctx);
    return 0;
}
