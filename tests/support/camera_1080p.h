// The 1080p30 camera the tests and the fuzz seeds start from: a 1 kHz gyro,
// an equidistant lens of 3 mm and a 0.8 stabilised crop, no tables and no
// callbacks. Header only, on the public records alone, so that programs
// outside the test tree (the fuzz seed writer) take the same record.
#pragma once

#include <cstdint>
#include <cstring>

#include "eis_mc.h"

inline eis_setup_info camera_1080p_record(uint8_t channel)
{
    eis_setup_info s;
    std::memset(&s, 0, sizeof s);
    s.gyro_lsb = 16.4;
    s.gyro_sample_rate = 1000;
    s.gravity_axis = 1;
    s.vin = {1920, 1080};
    s.vin_bin = {1, 1};
    s.vin_cell = {2.0, 2.0};
    s.vin_frame_rate = 30.0;
    s.vin_vblank = 3.0;
    s.premain = {1920, 1080};
    s.output = {1920, 1080};
    s.lens_focal_length = 3000;
    s.eis_output_width = 1536;
    s.eis_output_height = 864;
    s.channel_id = channel;
    return s;
}
