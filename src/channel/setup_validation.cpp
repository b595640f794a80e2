#include "channel/setup_validation.h"

#include <cmath>
#include <cstdint>

#include "channel/warp_param_init.h"
#include "utils_log.h"
#include "warp/lens_model.h"
#include "window/warp_descriptor.h"

namespace {

const char *const fn = "check_eis_setup";

bool lens_table_mode(const eis_setup_info &setup)
{
    return (setup.lens_mode & 0xFu) == EIS_LENS_MODE_TABLE;
}

// The lens tables are built in the caller's memory and read through the
// caller's radius table, so table mode must name both and enough memory.
int32_t check_lens_memory(const eis_setup_info &setup)
{
    if (!lens_table_mode(setup))
        return 0;
    if (setup.lens_radius_table == nullptr) {
        log_error(fn, "Lut mode radius table NULL.\n");
        return -1;
    }
    // The angle tables are arrays of doubles built in place.
    if (reinterpret_cast<uintptr_t>(setup.heap_addr) % alignof(double) != 0) {
        log_error(fn, "Lut mode memory address must be aligned to %d bytes.\n",
                  static_cast<int>(alignof(double)));
        return -1;
    }
    // The table is read only within the count the caller declared; the lens
    // field reads lens_radius_entries_read of them, which a count below 2
    // covers only for a field under 2 degrees.
    const int32_t entries = lens_radius_entries_read(setup);
    if (setup.lens_radius_count == 0 || entries == 0) {
        log_error(fn, "Lut mode radius table has no entries.\n");
        return -1;
    }
    if (entries > setup.lens_radius_count) {
        log_error(fn,
                  "Lut mode radius table of %d entries is shorter than the %d entries, one per degree, of "
                  "the field of view %f.\n",
                  static_cast<int>(setup.lens_radius_count), entries, static_cast<double>(setup.lens_fov));
        return -1;
    }
    const int64_t needed = lens_lut_heap_bytes(setup);
    if (setup.heap_size < needed) {
        log_error(fn, "Lut mode memory size %d can not hold the %lld bytes of the lens tables.\n",
                  setup.heap_size, static_cast<long long>(needed));
        return -1;
    }
    return 0;
}

bool positive_number(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// Values from which no warp can be computed, or which would let a warp point
// outside the picture. Each is refused with one line; they are checked after
// the rules above, so that a record those rules refuse keeps its message.
int32_t check_sizes_and_tables(const eis_setup_info &s)
{
    if (s.eis_output_width < 0 || s.eis_output_height < 0) {
        // Negative multiples of 16 and 8 pass the rules above, and the
        // default window would start beyond the picture's end.
        log_error(fn, "EIS output size %dx%d can not be negative.\n", s.eis_output_width,
                  s.eis_output_height);
        return -1;
    }
    if (s.hor_table == nullptr || s.ver_table == nullptr) {
        // Every full warp switches both tables on.
        log_error(fn, "Warp table memory address NULL.\n");
        return -1;
    }
    return 0;
}

int32_t check_sensor(const eis_setup_info &s)
{
    if (s.vin_bin.x < 1 || s.vin_bin.y < 1) {
        log_error(fn, "VIN binning %dx%d must be at least 1x1.\n", s.vin_bin.x, s.vin_bin.y);
        return -1;
    }
    // The size of one VIN pixel on the sensor, as the channel keeps it, must
    // be a length: the focal length in pixels is divided by it.
    const float pixel_x = static_cast<float>(s.vin_bin.x * s.vin_cell.x);
    const float pixel_y = static_cast<float>(s.vin_bin.y * s.vin_cell.y);
    if (!positive_number(s.vin_cell.x) || !positive_number(s.vin_cell.y) || !positive_number(pixel_x) ||
        !positive_number(pixel_y)) {
        log_error(fn, "VIN cell size %fx%f must be positive numbers.\n", s.vin_cell.x, s.vin_cell.y);
        return -1;
    }
    if (s.lens_focal_length < 0) {
        // 0 is kept: the statistics exchange may deliver the focal length.
        log_error(fn, "Lens focal length %d can not be negative.\n", s.lens_focal_length);
        return -1;
    }
    // A rate so small that the frame period overflows counts as none.
    const double frame_period_ms = 1000.0 / s.vin_frame_rate;
    if (!positive_number(s.vin_frame_rate) || !std::isfinite(frame_period_ms)) {
        log_error(fn, "VIN frame rate %f must be a positive number.\n", s.vin_frame_rate);
        return -1;
    }
    // The readout takes the frame period less the blanking.
    if (!std::isfinite(s.vin_vblank) || !(s.vin_vblank < frame_period_ms)) {
        log_error(fn, "VIN vblank %f must be a number below the frame period %f ms.\n", s.vin_vblank,
                  frame_period_ms);
        return -1;
    }
    return 0;
}

int32_t check_tuning_and_lens(const eis_setup_info &s)
{
    // The gains are taken only with a smoothing window.
    if (s.smooth_window != 0 && (!std::isfinite(s.pitch_smooth_gain) || !std::isfinite(s.yaw_smooth_gain) ||
                                 !std::isfinite(s.rotate_smooth_gain))) {
        log_error(fn, "Smooth gains %f, %f, %f must be numbers.\n", static_cast<double>(s.pitch_smooth_gain),
                  static_cast<double>(s.yaw_smooth_gain), static_cast<double>(s.rotate_smooth_gain));
        return -1;
    }
    if (lens_table_mode(s) && !(s.lens_fov > 0.0f && s.lens_fov <= 360.0f)) {
        log_error(fn, "Lut mode field of view %f must be above 0 and at most 360 degrees.\n",
                  static_cast<double>(s.lens_fov));
        return -1;
    }
    return 0;
}

// The default window, which any frame may publish, must lie inside the
// pre-main picture: its offsets are rounded up to a multiple of 4, and the
// optical centre's range check is made in float, so a centre that passes
// that check can still put the window up to a few pixels (or, on pictures
// beyond 2^24 pixels, many) past the picture's end. A centre that fails the
// range check is left to set-up's own message.
int32_t check_default_window(const eis_setup_info &s)
{
    const eis_point_f centre = effective_optical_center(s);
    if (!optical_center_valid(s, centre.x, centre.y))
        return 0;
    warp_descriptor window{};
    make_default_window(window, centred_window(s.output.width, s.output.height),
                        centred_window(s.eis_output_width, s.eis_output_height), centre.x, centre.y);
    if (int64_t{window.input_offset_x} + window.input_width > s.premain.width ||
        int64_t{window.input_offset_y} + window.input_height > s.premain.height) {
        log_error(fn, "EIS output window %ux%u at (%u, %u) exceeds premain %dx%d.\n", window.input_width,
                  window.input_height, window.input_offset_x, window.input_offset_y, s.premain.width,
                  s.premain.height);
        return -1;
    }
    return 0;
}

bool positive_float(double v)
{
    return positive_number(static_cast<float>(v));
}

bool uses_builtin_integration(const eis_setup_info &s)
{
    return s.pitch_integrator == nullptr || s.yaw_integrator == nullptr || s.rotate_integrator == nullptr;
}

// The gyro scale turns counts into angles: the built-in integration divides
// each reading by sample rate x LSB (per radian, in float), and the vibration
// detector divides by the LSB (in float) for every direction and counts time
// in samples at the sample rate. A value of 0, NaN or infinity freezes the
// warp, a negative one turns the correction round (doubling the shake) or the
// frequency negative. A channel whose three axes have their own integrators
// and that detects no vibration reads neither.
int32_t check_gyro_scale(const eis_setup_info &s)
{
    const bool integrates = uses_builtin_integration(s);
    if (!integrates && (s.vibration_detect & 1u) == 0)
        return 0;
    if (!positive_number(s.gyro_lsb) || !positive_float(s.gyro_lsb)) {
        log_error(fn, "Gyro LSB %f must be a positive number.\n", s.gyro_lsb);
        return -1;
    }
    if (s.gyro_sample_rate <= 0) {
        log_error(fn, "Gyro sample rate %d must be a positive number.\n", s.gyro_sample_rate);
        return -1;
    }
    if (integrates && !positive_float(gyro_counts_per_radian(s))) {
        log_error(fn, "Gyro sample rate %d times LSB %f is beyond a float.\n", s.gyro_sample_rate,
                  s.gyro_lsb);
        return -1;
    }
    return 0;
}

// Rows are carried as floats measured from the optical centre (the records'
// rows in the window search, the source rows of both tables), and every row of
// the picture lies less than its height from the centre. A float below 2^20
// resolves 1/16 pixel, the tables' unit; a taller picture's far rows cannot
// be told apart by the tables.
constexpr int32_t max_premain_height = 1 << 20;

int32_t check_premain_height(const eis_setup_info &s)
{
    if (s.premain.height > max_premain_height) {
        log_error(fn, "Premain height %d is above the %d rows that the warp resolves.\n", s.premain.height,
                  max_premain_height);
        return -1;
    }
    return 0;
}

} // namespace

int32_t check_eis_setup(uint32_t channel, const eis_setup_info *setup)
{
    if (setup == nullptr) {
        log_error(fn, "setup pointer NULL\n");
        return -1;
    }
    const eis_setup_info &s = *setup;
    if (static_cast<uint32_t>(s.channel_id) != channel) {
        log_error(fn, "Setup for wrong channel.\n");
        return -1;
    }
    if (s.eis_output_width == 0 || s.eis_output_height == 0) {
        log_error(fn, "EIS output size can not be zero.\n");
        return -1;
    }
    if (s.eis_output_width > s.output.width || s.eis_output_height > s.output.height) {
        log_error(fn, "EIS output size %dx%d can not exceed Main size %dx%d.\n", s.eis_output_width,
                  s.eis_output_height, s.output.width, s.output.height);
        return -1;
    }
    if ((s.eis_output_width & 0xF) != 0 || (s.eis_output_height & 0x7) != 0) {
        log_error(fn,
                  "eis_output_width %d must be multiple of 16, eis_output_height %d must be multiple of 8\n",
                  s.eis_output_width, s.eis_output_height);
        return -1;
    }
    if (s.vin.height == 0) {
        log_error(fn, "VIN height can not be zero.\n");
        return -1;
    }
    if (lens_table_mode(s) && s.heap_addr == nullptr) {
        log_error(fn, "Lut mode memory address NULL.\n");
        return -1;
    }
    if (s.heap_addr != nullptr && s.heap_size == 0) {
        log_error(fn, "Heap information invalid.\n");
        return -1;
    }
    if (check_lens_memory(s) != 0 || check_sizes_and_tables(s) != 0 || check_sensor(s) != 0 ||
        check_tuning_and_lens(s) != 0)
        return -1;
    if (check_default_window(s) != 0 || check_gyro_scale(s) != 0)
        return -1;
    return check_premain_height(s);
}

void write_setup_dump(const char *function_name, const char *banner, const eis_setup_info &s)
{
    const char *f = function_name;
    log_info(f, "%s", banner);
    log_info(f, "eis_setup: accel_full_scale_range = %f\n", s.accel_full_scale_range);
    log_info(f, "eis_setup: accel_lsb              = %f\n", s.accel_lsb);
    log_info(f, "eis_setup: gyro_full_scale_range  = %f\n", s.gyro_full_scale_range);
    log_info(f, "eis_setup: gyro_lsb               = %f\n", s.gyro_lsb);
    log_info(f, "eis_setup: gyro_sample_rate (hz)  = %d\n", s.gyro_sample_rate);
    log_info(f, "eis_setup: gyro_shift             = accel (%d, %d, %d), gyro (%d, %d, %d)\n",
             s.gyro_shift.accel_x, s.gyro_shift.accel_y, s.gyro_shift.accel_z, s.gyro_shift.gyro_x,
             s.gyro_shift.gyro_y, s.gyro_shift.gyro_z);
    log_info(f, "eis_setup: gravity_axis           = %d\n", s.gravity_axis);
    log_info(f, "eis_setup: vin                    = %dx%d\n", s.vin.width, s.vin.height);
    log_info(f, "eis_setup: vin_bin                = %dx%d\n", s.vin_bin.x, s.vin_bin.y);
    log_info(f, "eis_setup: vin_cell (um)          = %fx%f\n", s.vin_cell.x, s.vin_cell.y);
    log_info(f, "eis_setup: vin_frame_rate (hz)    = %f\n", s.vin_frame_rate);
    log_info(f, "eis_setup: vin_vblank (ms)        = %f\n", s.vin_vblank);
    log_info(f, "eis_setup: premain_input          = %dx%d + offset %dx%d\n", s.premain_input.width,
             s.premain_input.height, s.premain_input.offset_x, s.premain_input.offset_y);
    log_info(f, "eis_setup: premain                = %dx%d\n", s.premain.width, s.premain.height);
    log_info(f, "eis_setup: output                 = %dx%d\n", s.output.width, s.output.height);
    log_info(f, "eis_setup: lens_focal_length (um) = %d\n", s.lens_focal_length);
    log_info(f, "====================================================\n");
}
