#include "channel/setup_validation.h"

#include <cstdint>

#include "utils_log.h"
#include "warp/lens_model.h"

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
    int64_t needed = lens_lut_heap_bytes(setup);
    if (needed < 0) {
        log_error(fn, "Lut mode radius table has no entries.\n");
        return -1;
    }
    if (setup.heap_size < needed) {
        log_error(fn, "Lut mode memory size %d can not hold the %lld bytes of the lens tables.\n",
                  setup.heap_size, static_cast<long long>(needed));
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
    return check_lens_memory(s);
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
