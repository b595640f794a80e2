/*
 * Turns a setup record and two optional callbacks into the start state of one channel context,
 * discarding what the context held before. The build wipes first and then derives geometry, grids,
 * descriptor, tuning, timing and callbacks, in an order where later steps read earlier results:
 * the grid fits need main_size, and the descriptor needs both grids. A rejected optical centre, a
 * grid that cannot be fitted or a missing callback ends the build with -1 and a partly filled
 * context. No thread is started here; on either outcome the vibration readout is published last.
 */
#include "channel/warp_param_init.h"

#include <cstring>

#include "shared/tolerance.h"
#include "utils_log.h"
#include "window/warp_descriptor.h"

namespace {

const char *const fn = "init_warp_param";

// Tells a float field that was left unset from one that carries a value. Both limits count as
// zero; a NaN does not, so it passes as a set value.
bool near_zero(double v)
{
    return v >= -compare_tolerance && v <= compare_tolerance;
}

// Focal length in pixels: the focal length over the size of one VIN pixel,
// averaged over x and y. Double, stored as float.
float focal_length_pixels(const eis_setup_info &s)
{
    double f = s.lens_focal_length;
    // Binning enlarges the pixel: with bin 2 and cell 2.0 on both axes a pixel measures 4.0, and a
    // focal length of 4000 gives 1000 pixels. Focal length and cell size must share one unit.
    return static_cast<float>((f / (s.vin_bin.x * s.vin_cell.x) + f / (s.vin_bin.y * s.vin_cell.y)) * 0.5);
}

// The premain edges are measured from the optical centre, so they are uneven when it is off the
// middle: width 1920 with x = 1000 gives left -1000 and right 920. The two output windows are
// measured from their own middle.
void init_geometry(picture_geometry &g, const eis_setup_info &s, float x, float y)
{
    g.opt_center_x = x;
    g.opt_center_y = y;
    g.premain_size.width = s.premain.width;
    g.premain_size.height = s.premain.height;
    g.premain_size.top = -static_cast<double>(y);
    g.premain_size.bottom = static_cast<double>(s.premain.height) - static_cast<double>(y);
    g.premain_size.left = -static_cast<double>(x);
    g.premain_size.right = static_cast<double>(s.premain.width) - static_cast<double>(x);
    g.main_size = centred_window(s.output.width, s.output.height);
    g.eis_output_size = centred_window(s.eis_output_width, s.eis_output_height);
    // Both sides are cast before dividing, because an integer division would lose the fraction:
    // 1920 over 1280 must give 1.5, not 1.
    g.output_scale_x = static_cast<float>(s.eis_output_width) / static_cast<float>(s.output.width);
    g.output_scale_y = static_cast<float>(s.eis_output_height) / static_cast<float>(s.output.height);
}

// Needs main_size and wide_picture already in g. hand_out_close_warp repeats both fits with the
// same inputs and ignores their results, relying on the check made here.
int32_t fit_table_grids(const picture_geometry &g, int32_t channel, warp_state &warp)
{
    const frame_window &main_size = g.main_size;
    bool wide = g.wide_picture;
    if (config_ver_table_grid(main_size, warp.ver_grid, wide) != 0) {
        log_error(fn, "Channel %d: failed to config grid for ver table when output is %dx%d.\n", channel,
                  main_size.width, main_size.height);
        return -1;
    }
    log_debug(fn, "Channel %d: Ver Table %dx%d, grid %dx%d\n", channel, warp.ver_grid.cols,
              warp.ver_grid.rows, warp.ver_grid.grid_width, warp.ver_grid.grid_height);
    if (config_hor_table_grid(main_size, warp.hor_grid, wide) != 0) {
        log_error(fn, "Channel %d: failed to config grid for hor table when main width is %d.\n", channel,
                  main_size.width);
        return -1;
    }
    log_debug(fn, "Channel %d: Hor Table cols %d, grid width %d\n", channel, warp.hor_grid.cols,
              warp.hor_grid.grid_width);
    return 0;
}

void init_frame_timing(frame_timing &t, const eis_setup_info &s)
{
    t.vin_height = s.vin.height;
    t.sensor_type = static_cast<uint8_t>(s.sensor_type & 0x7);
    t.frame_period_ms = 1000.0 / s.vin_frame_rate;
    t.vblank_ms = s.vin_vblank;
    // Spreads the part of the frame period outside vertical blanking over the VIN rows: at 25
    // frames per second with 4 ms of blanking and 1000 rows, (40 - 4) / 1000 = 0.036 ms per row.
    t.row_time_ms = (t.frame_period_ms - t.vblank_ms) / t.vin_height;
}

void create_locks(channel_lifecycle &life)
{
    pthread_mutex_init(&life.lifecycle_lock, nullptr);
    pthread_mutex_init(&life.flags_lock, nullptr);
    pthread_mutex_init(&life.handover_lock, nullptr);
}

} // namespace

// Requires the stabilised output window, centred on (x, y), to lie inside the premain picture.
// With premain width 1920 and output width 1280, x may run from 640 to 1280, give or take the
// tolerance. A NaN coordinate fails, since its comparisons are false.
bool optical_center_valid(const eis_setup_info &s, float x, float y)
{
    int32_t half_w = s.eis_output_width / 2;
    int32_t half_h = s.eis_output_height / 2;
    // The sums in float, the comparisons in double.
    float right = (x + static_cast<float>(half_w)) - static_cast<float>(s.premain.width);
    float left = x - static_cast<float>(half_w);
    float bottom = (y + static_cast<float>(half_h)) - static_cast<float>(s.premain.height);
    float top = y - static_cast<float>(half_h);
    return static_cast<double>(right) <= compare_tolerance &&
           static_cast<double>(left) >= -compare_tolerance &&
           static_cast<double>(bottom) <= compare_tolerance && static_cast<double>(top) >= -compare_tolerance;
}

// Rate times counts per degree per second is the sum of samples over a turn of one degree; the
// division converts that to one radian. A rate of 1000 and an lsb of 16.4 give 16400 per degree,
// about 939651 per radian.
double gyro_counts_per_radian(const eis_setup_info &s)
{
    // pi/180 with pi as the single-precision 3.1415925.
    return s.gyro_sample_rate * s.gyro_lsb / 0.017453291681077746;
}

// The halves are integer divisions, so an odd size gives edges one short of it: height 1081 runs
// from -540 to 540.
frame_window centred_window(int32_t width, int32_t height)
{
    frame_window w{};
    w.width = width;
    w.height = height;
    w.top = -static_cast<double>(height / 2);
    w.bottom = static_cast<double>(height / 2);
    w.left = -static_cast<double>(width / 2);
    w.right = static_cast<double>(width / 2);
    return w;
}

// Each axis is defaulted on its own: (0, 500) in a premain 1920 wide becomes (960, 500).
eis_point_f effective_optical_center(const eis_setup_info &s)
{
    eis_point_f c = s.opt_center;
    if (near_zero(c.x))
        c.x = static_cast<float>(s.premain.width / 2);
    if (near_zero(c.y))
        c.y = static_cast<float>(s.premain.height / 2);
    return c;
}

// In the filter scales, steepnesses and gains, zero in the record means the default.
eis_tuning_block initial_tuning(const eis_setup_info &s)
{
    eis_tuning_block t{};
    t.pitch_smooth_gain = 1.0f;
    t.yaw_smooth_gain = 1.0f;
    t.rotate_smooth_gain = 1.0f;
    t.pitch_smooth_steepness = 16;
    t.yaw_smooth_steepness = 16;
    t.rotate_smooth_steepness = 16;
    t.smooth_window = 0;
    t.filter_scale_pitch = s.filter_scale_pitch != 0 ? s.filter_scale_pitch : 128;
    t.filter_scale_yaw = s.filter_scale_yaw != 0 ? s.filter_scale_yaw : 64;
    t.filter_scale_rotate = s.filter_scale_rotate != 0 ? s.filter_scale_rotate : 128;
    // Adaptive filtering (bit 2) can only be switched on per frame.
    t.filter_flags = static_cast<uint16_t>(
        s.filter_flags & (EIS_FILTER_RESET_WARP_ON_CLOSE | EIS_FILTER_SKIP_OUTPUT_LENS_MAP));
    // A smooth window of 0 makes the record's gains and steepnesses ignored, even when set. With a
    // window of 30 and only a yaw gain of 0.5 given, yaw gain becomes 0.5 while the other gains
    // stay 1.0 and the steepnesses 16.
    if (s.smooth_window != 0) {
        t.smooth_window = s.smooth_window;
        if (s.pitch_smooth_steepness != 0)
            t.pitch_smooth_steepness = s.pitch_smooth_steepness;
        if (!near_zero(s.pitch_smooth_gain))
            t.pitch_smooth_gain = s.pitch_smooth_gain;
        if (s.yaw_smooth_steepness != 0)
            t.yaw_smooth_steepness = s.yaw_smooth_steepness;
        if (!near_zero(s.yaw_smooth_gain))
            t.yaw_smooth_gain = s.yaw_smooth_gain;
        if (s.rotate_smooth_steepness != 0)
            t.rotate_smooth_steepness = s.rotate_smooth_steepness;
        if (!near_zero(s.rotate_smooth_gain))
            t.rotate_smooth_gain = s.rotate_smooth_gain;
    }
    return t;
}

// On success exactly one warp and one stat pointer is set, and the function arguments win over the
// record. deliver_warp chooses by which warp pointer is non-null, so the unused one must stay
// null.
int32_t init_eis_call_back(channel_callbacks &cb, int32_t channel, const eis_setup_info &s,
                           eis_apply_warp_fn apply_warp, eis_get_stat_fn get_stat)
{
    cb.apply_warp = nullptr;
    cb.apply_warp_mc = nullptr;
    cb.get_stat = nullptr;
    cb.get_stat_mc = nullptr;

    if (apply_warp != nullptr)
        cb.apply_warp = apply_warp;
    else if (s.eis_apply_warp != nullptr)
        cb.apply_warp = s.eis_apply_warp;
    else if (s.eis_apply_warp_mc != nullptr)
        cb.apply_warp_mc = s.eis_apply_warp_mc;
    else {
        log_error("init_eis_call_back", "Channel %d: please set eis_apply_warp callback function\n", channel);
        return -1;
    }

    // Here the record's extended callback is preferred, the reverse of the warp choice: a record
    // with all four ends up with eis_apply_warp and eis_get_stat_mc.
    if (get_stat != nullptr)
        cb.get_stat = get_stat;
    else if (s.eis_get_stat_mc != nullptr)
        cb.get_stat_mc = s.eis_get_stat_mc;
    else if (s.eis_get_stat != nullptr)
        cb.get_stat = s.eis_get_stat;
    else {
        log_error("init_eis_call_back", "Channel %d: please set eis_get_stat callback function\n", channel);
        return -1;
    }
    return 0;
}

namespace {

int32_t build_channel(channel_context &ctx, uint32_t channel, const eis_setup_info &s,
                      eis_apply_warp_fn apply_warp, eis_get_stat_fn get_stat)
{
    // The vibration readout lies outside the wipe, so a query made during the build still gets the
    // state before this set-up.
    wipe_channel(ctx);
    // Set-up writes the set-up here (and eis_set_path_mc its path); from then
    // on the channel's threads only read it.
    channel_setup &setup = writable_setup(ctx);
    setup.channel = static_cast<int32_t>(channel);

    picture_geometry &g = setup.geometry;
    // Either width alone is enough, and 1920 itself is not wide.
    g.wide_picture = s.vin.width > 1920 || s.output.width > 1920;
    ctx.frame.focal_length_px = focal_length_pixels(s);

    // The defaulted centre is checked too: an output 1920 wide in a premain of 1280 fails even at
    // the middle, as 640 + 960 exceeds 1280.
    const eis_point_f centre = effective_optical_center(s);
    const float x = centre.x;
    const float y = centre.y;
    if (!optical_center_valid(s, x, y)) {
        int32_t half_w = s.eis_output_width / 2;
        int32_t half_h = s.eis_output_height / 2;
        // Sizes are not range-checked, so the bounds are formed without
        // signed overflow.
        auto minus = [](int32_t a, int32_t b) {
            return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        };
        log_error(fn,
                  "Channel %d: The optical center is invalid, please check it again. Reasonable range "
                  "opt_center.x: [%d, %d], opt_center.y: [%d, %d]\n",
                  setup.channel, half_w, minus(s.premain.width, half_w), half_h,
                  minus(s.premain.height, half_h));
        return -1;
    }
    log_debug(fn, "Channel %d: focal length %f, optical center (%f, %f)\n", setup.channel,
              static_cast<double>(ctx.frame.focal_length_px), static_cast<double>(x), static_cast<double>(y));

    init_geometry(g, s, x, y);
    if (fit_table_grids(g, setup.channel, ctx.warp) != 0)
        return -1;

    ctx.output.tables = {s.hor_table, s.ver_table};
    init_warp_descriptor(ctx.output.descriptor, g.main_size, ctx.warp.hor_grid, ctx.warp.ver_grid);

    g.premain_height = static_cast<double>(s.premain.height);
    g.gyro_scale = gyro_counts_per_radian(s);

    ctx.frame.tuning = initial_tuning(s);
    filter_setup(s.gravity_axis);
    reset_warp_points(ctx.warp);
    init_frame_timing(setup.timing, s);

    if (init_eis_call_back(setup.callbacks, setup.channel, s, apply_warp, get_stat) != 0)
        return -1;
    // Every failing return lies above, so a failed build initialises none of these mutexes.
    create_locks(ctx.life);
    ctx.life.gen_thread = 0;
    ctx.life.apply_thread = 0;
    ctx.life.top_half_thread = 0;
    ctx.life.bottom_half_thread = 0;
    // Must be done before the workers start. A stopped bit left by an earlier close would make
    // run_vcoord_jobs return false at once, and a leftover job bit would start a job nobody
    // requested.
    ctx.life.worker_handshake.fetch_and(~(handshake_jobs | handshake_stopped));
    setup.gyro.integrators = {s.pitch_integrator, s.yaw_integrator, s.rotate_integrator};

    init_vibration_detector(setup.gyro.vib_config, setup.gyro.calibration, ctx.motion.vib_state, s);
    // Only the low four bits select the mode; for other modes the build leaves setup.lens as
    // wiped.
    if ((s.lens_mode & 0xFu) == EIS_LENS_MODE_TABLE)
        init_lens_lut(setup.channel, setup.lens, s);
    // Points in the ideal picture found with the previous lens are stale.
    std::memset(static_cast<void *>(ctx.warp.ideal_points), 0, sizeof ctx.warp.ideal_points);

    g.pixel_size_x = static_cast<float>(s.vin_bin.x * s.vin_cell.x);
    g.pixel_size_y = static_cast<float>(s.vin_bin.y * s.vin_cell.y);
    ctx.frame.focal_length_um = static_cast<float>(s.lens_focal_length);

    ctx.frame.sample_count = 0;
    std::memset(static_cast<void *>(&ctx.frame.stat), 0, sizeof ctx.frame.stat);
    std::memset(static_cast<void *>(&ctx.motion.samples), 0, sizeof ctx.motion.samples);
    return 0;
}

} // namespace

// The channel number must be a valid index of channel_table, its threads must not be running, and
// set-ups of one channel must not overlap.
int32_t init_warp_param(uint32_t channel, const eis_setup_info &s, eis_apply_warp_fn apply_warp,
                        eis_get_stat_fn get_stat)
{
    channel_context &ctx = channel_table[channel];
    // The result is held back so that the publish, which reads the detection switch the build
    // leaves, runs on both outcomes.
    const int32_t result = build_channel(ctx, channel, s, apply_warp, get_stat);
    // Also after a failure: the wipe has switched detection off.
    publish_vibration_setup(ctx.vib_readout, ctx.setup().gyro.vib_config.vibration_detect);
    return result;
}
