#include "test_setup.h"

#include <cstring>

eis_setup_info make_test_setup(uint8_t ch, test_tables &tables)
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
    s.hor_table = tables.hor;
    s.ver_table = tables.ver;
    s.eis_output_width = 1536;
    s.eis_output_height = 864;
    s.channel_id = ch;
    return s;
}
