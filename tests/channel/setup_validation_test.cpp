// Validation of setup records and the dump after a set-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "channel/setup_validation.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

test_tables tables;
float radius_table[4] = {0.0f, 10.0f, 20.0f, 30.0f};
double lens_heap[64];

eis_setup_info valid_record(uint8_t ch = 1)
{
    eis_setup_info s = make_test_setup(ch, tables);
    s.eis_get_stat = camera_get_stat(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    return s;
}

void table_mode(eis_setup_info &s)
{
    s.lens_mode = 1;
    s.lens_fov = 6.0f;
    s.lens_radius_table = radius_table;
    s.lens_radius_count = 4;
    s.heap_addr = lens_heap;
    s.heap_size = sizeof lens_heap;
}

struct validation_case {
    const char *name;
    std::function<void(eis_setup_info &)> change;
    int32_t result;
    const char *message; // the one error line, or null for acceptance
};

class validation : public ::testing::TestWithParam<validation_case> {};

TEST_P(validation, first_failing_rule_decides)
{
    const validation_case &c = GetParam();
    eis_setup_info s = valid_record();
    c.change(s);
    clear_captured_lines();
    EXPECT_EQ(check_eis_setup(1, &s), c.result);
    auto errors = captured_lines(log_level::error);
    if (c.message == nullptr) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].function, "check_eis_setup");
        EXPECT_EQ(errors[0].text, c.message);
    }
}

const validation_case validation_cases[] = {
    {"valid", [](eis_setup_info &) {}, 0, nullptr},
    {"wrong_channel", [](eis_setup_info &s) { s.channel_id = 2; }, -1, "Setup for wrong channel.\n"},
    {"output_equal_to_main",
     [](eis_setup_info &s) {
         s.eis_output_width = 1920;
         s.eis_output_height = 1080;
     },
     0, nullptr},
    {"zero_width_before_size_check",
     [](eis_setup_info &s) {
         s.eis_output_width = 0;
         s.eis_output_height = 1080;
     },
     -1, "EIS output size can not be zero.\n"},
    {"zero_height", [](eis_setup_info &s) { s.eis_output_height = 0; }, -1,
     "EIS output size can not be zero.\n"},
    {"wider_than_main",
     [](eis_setup_info &s) {
         s.eis_output_width = 1928;
         s.eis_output_height = 1080;
     },
     -1, "EIS output size 1928x1080 can not exceed Main size 1920x1080.\n"},
    {"not_multiple",
     [](eis_setup_info &s) {
         s.output = {2560, 1440};
         s.eis_output_width = 1912;
         s.eis_output_height = 1084;
     },
     -1, "eis_output_width 1912 must be multiple of 16, eis_output_height 1084 must be multiple of 8\n"},
    {"height_not_multiple",
     [](eis_setup_info &s) {
         s.output = {2560, 1440};
         s.eis_output_width = 1920;
         s.eis_output_height = 1084;
     },
     -1, "eis_output_width 1920 must be multiple of 16, eis_output_height 1084 must be multiple of 8\n"},
    {"vin_height_zero", [](eis_setup_info &s) { s.vin.height = 0; }, -1, "VIN height can not be zero.\n"},
    {"table_mode_low_nibble_without_heap",
     [](eis_setup_info &s) {
         table_mode(s);
         s.lens_mode = 0x11;
         s.heap_addr = nullptr;
     },
     -1, "Lut mode memory address NULL.\n"},
    {"heap_without_size",
     [](eis_setup_info &s) {
         s.heap_addr = lens_heap;
         s.heap_size = 0;
     },
     -1, "Heap information invalid.\n"},
    {"formula_mode_ignores_heap_size_without_heap", [](eis_setup_info &s) { s.heap_size = 0; }, 0, nullptr},
    {"table_mode_valid", [](eis_setup_info &s) { table_mode(s); }, 0, nullptr},
    // The library reads the radius table at set-up and every frame.
    {"table_mode_without_radius_table",
     [](eis_setup_info &s) {
         table_mode(s);
         s.lens_radius_table = nullptr;
     },
     -1, "Lut mode radius table NULL.\n"},
    // 0,10,20,30 needs 31 + 1 angle slots and 4 radius slots: 288 bytes.
    {"table_mode_heap_too_small",
     [](eis_setup_info &s) {
         table_mode(s);
         s.heap_size = 287;
     },
     -1, "Lut mode memory size 287 can not hold the 288 bytes of the lens tables.\n"},
    {"table_mode_heap_misaligned",
     [](eis_setup_info &s) {
         table_mode(s);
         s.heap_addr = reinterpret_cast<char *>(lens_heap) + 4;
         s.heap_size = 300;
     },
     -1, "Lut mode memory address must be aligned to 8 bytes.\n"},
    {"table_mode_heap_just_enough",
     [](eis_setup_info &s) {
         table_mode(s);
         s.heap_size = 288;
     },
     0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(rules, validation, ::testing::ValuesIn(validation_cases),
                         [](const ::testing::TestParamInfo<validation_case> &p) { return p.param.name; });

TEST(validation, null_record)
{
    clear_captured_lines();
    EXPECT_EQ(check_eis_setup(0, nullptr), -1);
    EXPECT_TRUE(captured(log_level::error, "check_eis_setup", "setup pointer NULL\n"));
}

TEST(setup_dump, lines_in_order_with_gyro_shift_accel_first)
{
    eis_setup_info s = valid_record(2);
    s.accel_full_scale_range = 4.0;
    s.accel_lsb = 8192.0;
    s.gyro_full_scale_range = 2000.0;
    s.gyro_shift.accel_x = 1;
    s.gyro_shift.accel_y = 2;
    s.gyro_shift.accel_z = 3;
    s.gyro_shift.gyro_x = -4;
    s.gyro_shift.gyro_y = -5;
    s.gyro_shift.gyro_z = -6;
    s.premain_input = {1920, 1080, 8, 4};
    clear_captured_lines();
    ASSERT_EQ(eis_setup_mc(2, &s), 0);

    std::vector<std::string> dump;
    for (const log_line &line : captured_lines(log_level::info)) {
        EXPECT_EQ(line.function, "eis_setup_mc");
        dump.push_back(line.text);
    }
    const std::vector<std::string> expected = {
        "===================== Channel 2 =====================\n",
        "eis_setup: accel_full_scale_range = 4.000000\n",
        "eis_setup: accel_lsb              = 8192.000000\n",
        "eis_setup: gyro_full_scale_range  = 2000.000000\n",
        "eis_setup: gyro_lsb               = 16.400000\n",
        "eis_setup: gyro_sample_rate (hz)  = 1000\n",
        "eis_setup: gyro_shift             = accel (1, 2, 3), gyro (-4, -5, -6)\n",
        "eis_setup: gravity_axis           = 1\n",
        "eis_setup: vin                    = 1920x1080\n",
        "eis_setup: vin_bin                = 1x1\n",
        "eis_setup: vin_cell (um)          = 2.000000x2.000000\n",
        "eis_setup: vin_frame_rate (hz)    = 30.000000\n",
        "eis_setup: vin_vblank (ms)        = 3.000000\n",
        "eis_setup: premain_input          = 1920x1080 + offset 8x4\n",
        "eis_setup: premain                = 1920x1080\n",
        "eis_setup: output                 = 1920x1080\n",
        "eis_setup: lens_focal_length (um) = 3000\n",
        "====================================================\n",
    };
    EXPECT_EQ(dump, expected);
}

TEST(setup_dump, channel_zero_form_has_its_own_banner_and_name)
{
    eis_setup_info s = valid_record(0);
    clear_captured_lines();
    ASSERT_EQ(eis_setup(&s, nullptr, nullptr), 0);
    auto info = captured_lines(log_level::info);
    ASSERT_EQ(info.size(), 18u);
    EXPECT_EQ(info[0].text, "====================== Channel 0 ====================== \n");
    for (const log_line &line : info)
        EXPECT_EQ(line.function, "eis_setup");
}

} // namespace
