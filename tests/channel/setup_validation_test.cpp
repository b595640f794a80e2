// Validation of setup records and the dump after a set-up.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_context.h"
#include "channel/setup_validation.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

// Checks setup records one rule at a time, then follows accepted and refused records through the
// real set-up. The table-driven part changes one valid record per case, hands it to
// check_eis_setup and compares the return value and the exact error line; cases that break two
// rules fix the order of the checks. The later tests call eis_setup_mc or eis_setup, so they also
// cover what the channel keeps after a refusal, the warps it delivers and the lines it dumps.
// Captured log lines are shared state, so the tests clear them before the calls whose lines they
// inspect.
test_tables tables;
// One radius per entry; the last value, 30, also drives how much heap the lens tables need, so
// changing it moves the 288-byte limit used by the heap cases.
float radius_table[4] = {0.0f, 10.0f, 20.0f, 30.0f};
// Same length and last entry as radius_table, with a drop from 10 to 5 in the middle, so the order
// of the entries is the one difference under test.
float decreasing_radius_table[4] = {0.0f, 10.0f, 5.0f, 30.0f};
// An array of double gives the 8-byte alignment that table mode demands, and its 512 bytes leave
// room above the 288 needed for radius_table.
double lens_heap[64];

// Starting point for the cases: a record that passes every rule, so a refusal can come from
// nothing but the change made to it. The default channel 1 matches the one that the parameterised
// test passes to check_eis_setup.
eis_setup_info valid_record(uint8_t ch = 1)
{
    eis_setup_info s = make_test_setup(ch, tables);
    s.eis_get_stat = camera_get_stat(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    return s;
}

// Puts a record into a complete, acceptable table mode. Cases call it first and then spoil a
// single field, since it would overwrite a change made earlier to the lens or heap fields.
void table_mode(eis_setup_info &s)
{
    s.lens_mode = 1;
    s.lens_fov = 6.0f;
    s.lens_radius_table = radius_table;
    s.lens_radius_count = 4;
    s.heap_addr = lens_heap;
    s.heap_size = sizeof lens_heap;
}

int32_t add_reading(double *angle, const eis_gyro_sample *sample)
{
    *angle += sample->gyro_x;
    return 0;
}

// Leaves no axis to the built-in integration, so the gyro scale is needed by nothing but the
// vibration detector, if that is on.
void all_integrators(eis_setup_info &s)
{
    s.pitch_integrator = add_reading;
    s.yaw_integrator = add_reading;
    s.rotate_integrator = add_reading;
}

struct validation_case {
    // Becomes the test's name in GoogleTest, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char *name;
    // Edits a fresh valid record in place; an empty body stands for the valid record itself.
    std::function<void(eis_setup_info &)> change;
    int32_t result;
    const char *message; // the one error line, or null for acceptance
};

class validation : public ::testing::TestWithParam<validation_case> {};

// Runs one table entry. A refusal must log exactly one error line, which shows that checking stops
// at the first broken rule, and an acceptance must log none.
TEST_P(validation, first_failing_rule_decides)
{
    const validation_case &c = GetParam();
    eis_setup_info s = valid_record();
    c.change(s);
    // Cleared after the record is built and just before the check, so the lines counted below come
    // from this call alone.
    clear_captured_lines();
    EXPECT_EQ(check_eis_setup(1, &s), c.result);
    auto errors = captured_lines(log_level::error);
    if (c.message == nullptr) {
        EXPECT_TRUE(errors.empty());
    } else {
        // Fatal on a mismatch, because the next lines index the first element.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].function, "check_eis_setup");
        EXPECT_EQ(errors[0].text, c.message);
    }
}

// Messages are compared as whole strings, including the line end and the printed numbers, so
// rewording an error in the validation means changing it here too. Where a record breaks two
// rules, the expected message tells which one is checked first.
const validation_case validation_cases[] = {
    {"valid", [](eis_setup_info &) {}, 0, nullptr},
    {"wrong_channel", [](eis_setup_info &s) { s.channel_id = 2; }, -1, "Setup for wrong channel.\n"},
    {"output_equal_to_main",
     [](eis_setup_info &s) {
         // Equality is allowed: 1920 is 120 x 16, 1080 is 135 x 8, and neither exceeds the main
         // size.
         s.eis_output_width = 1920;
         s.eis_output_height = 1080;
     },
     0, nullptr},
    {"zero_width_before_size_check",
     [](eis_setup_info &s) {
         // Zero is a multiple of 16 and does not exceed 1920, so neither of those rules would stop
         // this width; it takes the rule for zero.
         s.eis_output_width = 0;
         s.eis_output_height = 1080;
     },
     -1, "EIS output size can not be zero.\n"},
    {"zero_height", [](eis_setup_info &s) { s.eis_output_height = 0; }, -1,
     "EIS output size can not be zero.\n"},
    {"wider_than_main",
     [](eis_setup_info &s) {
         // 1928 is too wide and is also no multiple of 16 (120.5 x 16). The size message is
         // expected, so the size rule comes before the multiple rule.
         s.eis_output_width = 1928;
         s.eis_output_height = 1080;
     },
     -1, "EIS output size 1928x1080 can not exceed Main size 1920x1080.\n"},
    {"not_multiple",
     [](eis_setup_info &s) {
         // The larger output lets 1912x1084 past the size rule; with 1080 rows, the height 1084
         // would be reported as too large instead. Then 1912 is 119.5 x 16 and 1084 is 135.5 x 8,
         // so both multiples fail.
         s.output = {2560, 1440};
         s.eis_output_width = 1912;
         s.eis_output_height = 1084;
     },
     -1, "eis_output_width 1912 must be multiple of 16, eis_output_height 1084 must be multiple of 8\n"},
    {"height_not_multiple",
     [](eis_setup_info &s) {
         // The width is fine here and the height alone is wrong, yet the message names both
         // values, as one line serves both dimensions.
         s.output = {2560, 1440};
         s.eis_output_width = 1920;
         s.eis_output_height = 1084;
     },
     -1, "eis_output_width 1920 must be multiple of 16, eis_output_height 1084 must be multiple of 8\n"},
    {"vin_height_zero", [](eis_setup_info &s) { s.vin.height = 0; }, -1, "VIN height can not be zero.\n"},
    {"table_mode_low_nibble_without_heap",
     [](eis_setup_info &s) {
         // Mode 0x11 has 1 in its low four bits and is still treated as table mode, so the missing
         // heap is refused. Comparing the whole value with 1 would let this record through.
         table_mode(s);
         s.lens_mode = 0x11;
         s.heap_addr = nullptr;
     },
     -1, "Lut mode memory address NULL.\n"},
    {"heap_without_size",
     [](eis_setup_info &s) {
         // The heap is checked outside table mode as well: once an address is given, a size of 0
         // is refused. The next case shows that the size is ignored when there is no address.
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
         // One byte below the need; table_mode_heap_just_enough covers the other side of the
         // limit.
         table_mode(s);
         s.heap_size = 287;
     },
     -1, "Lut mode memory size 287 can not hold the 288 bytes of the lens tables.\n"},
    {"table_mode_heap_misaligned",
     [](eis_setup_info &s) {
         // The size of 300 is above the 288 needed, so alignment is the one rule broken. Offset 4
         // plus 300 bytes still lies within the 512 bytes of lens_heap.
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
    // A count below 2 stands for one entry per whole degree of half the
    // field; the caller's table must hold them.
    {"table_mode_count_zero",
     [](eis_setup_info &s) {
         table_mode(s);
         s.lens_radius_count = 0;
     },
     -1, "Lut mode radius table has no entries.\n"},
    {"table_mode_count_one_over_a_wide_field",
     [](eis_setup_info &s) {
         // Half of 120 degrees is 60, and entries for 0 to 60 degrees make 61.
         table_mode(s);
         s.lens_radius_count = 1;
         s.lens_fov = 120.0f;
     },
     -1,
     "Lut mode radius table of 1 entries is shorter than the 61 entries, one per degree, of the field of "
     "view 120.000000.\n"},
    {"table_mode_count_one_over_two_degrees",
     [](eis_setup_info &s) {
         // Half of 2 degrees is 1, so entries for 0 and 1 degree are needed: the smallest field at
         // which a single entry is too few.
         table_mode(s);
         s.lens_radius_count = 1;
         s.lens_fov = 2.0f;
     },
     -1,
     "Lut mode radius table of 1 entries is shorter than the 2 entries, one per degree, of the field of "
     "view 2.000000.\n"},
    {"table_mode_count_one_below_two_degrees",
     [](eis_setup_info &s) {
         // Half of 1.99 is 0.995, which holds no whole degree beyond 0, so one entry is enough.
         table_mode(s);
         s.lens_radius_count = 1;
         s.lens_fov = 1.99f;
     },
     0, nullptr},
    // The count is checked before the memory, whose size depends on the last entry.
    {"table_mode_count_before_heap_size",
     [](eis_setup_info &s) {
         // Both the count and the 8-byte heap are wrong. Half of 6 degrees is 3, hence the 4
         // entries in the expected message.
         table_mode(s);
         s.lens_radius_count = 1;
         s.heap_size = 8;
     },
     -1,
     "Lut mode radius table of 1 entries is shorter than the 4 entries, one per degree, of the field of "
     "view 6.000000.\n"},
    // Beyond the rules above: values from which no warp can be computed or
    // that would let a warp point outside the picture, each after them.
    {"negative_width", [](eis_setup_info &s) { s.eis_output_width = -1920; }, -1,
     "EIS output size -1920x864 can not be negative.\n"},
    {"negative_height_smallest", [](eis_setup_info &s) { s.eis_output_height = INT32_MIN; }, -1,
     "EIS output size 1536x-2147483648 can not be negative.\n"},
    {"negative_width_small", [](eis_setup_info &s) { s.eis_output_width = -16; }, -1,
     "EIS output size -16x864 can not be negative.\n"},
    // A negative size that is not a multiple keeps the multiple rule's message.
    {"negative_not_multiple", [](eis_setup_info &s) { s.eis_output_width = -1912; }, -1,
     "eis_output_width -1912 must be multiple of 16, eis_output_height 864 must be multiple of 8\n"},
    {"negative_width_vin_height_zero",
     [](eis_setup_info &s) {
         // Two rules broken: -16 passes the multiple rule, and the VIN height is reported before
         // the negative size.
         s.eis_output_width = -16;
         s.vin.height = 0;
     },
     -1, "VIN height can not be zero.\n"},
    {"null_hor_table", [](eis_setup_info &s) { s.hor_table = nullptr; }, -1,
     "Warp table memory address NULL.\n"},
    {"null_ver_table", [](eis_setup_info &s) { s.ver_table = nullptr; }, -1,
     "Warp table memory address NULL.\n"},
    {"bin_zero",
     [](eis_setup_info &s) {
         // The component y stays valid, so a check that looked at the product or at one component
         // could not be mistaken for a check of both; bin_negative covers the other component.
         s.vin_bin = {0, 1};
     },
     -1, "VIN binning 0x1 must be at least 1x1.\n"},
    {"bin_negative",
     [](eis_setup_info &s) {
         s.vin_bin = {1, -2};
     },
     -1, "VIN binning 1x-2 must be at least 1x1.\n"},
    {"cell_zero",
     [](eis_setup_info &s) {
         s.vin_cell = {0.0, 2.0};
     },
     -1, "VIN cell size 0.000000x2.000000 must be positive numbers.\n"},
    {"cell_negative",
     [](eis_setup_info &s) {
         s.vin_cell = {2.0, -1.5};
     },
     -1, "VIN cell size 2.000000x-1.500000 must be positive numbers.\n"},
    {"cell_nan", [](eis_setup_info &s) { s.vin_cell.y = NAN; }, -1,
     "VIN cell size 2.000000xnan must be positive numbers.\n"},
    {"cell_infinite", [](eis_setup_info &s) { s.vin_cell.x = INFINITY; }, -1,
     "VIN cell size infx2.000000 must be positive numbers.\n"},
    // A pixel size that is no float length: the focal length in pixels and
    // the focal length from the statistics exchange are divided by it.
    {"cell_below_float", [](eis_setup_info &s) { s.vin_cell.x = 1e-300; }, -1,
     "VIN cell size 0.000000x2.000000 must be positive numbers.\n"},
    {"pixel_beyond_float",
     [](eis_setup_info &s) {
         // A cell of 1e38 still fits a float, whose largest value is about 3.4e38, but times a bin
         // of 1000 it becomes 1e41. The product has to be checked, not just the cell.
         s.vin_bin.x = 1000;
         s.vin_cell.x = 1e38;
     },
     -1, "VIN cell size 99999999999999997748809823456034029568.000000x2.000000 must be positive numbers.\n"},
    {"focal_length_zero_kept", [](eis_setup_info &s) { s.lens_focal_length = 0; }, 0, nullptr},
    {"focal_length_negative", [](eis_setup_info &s) { s.lens_focal_length = -3000; }, -1,
     "Lens focal length -3000 can not be negative.\n"},
    {"frame_rate_zero", [](eis_setup_info &s) { s.vin_frame_rate = 0.0; }, -1,
     "VIN frame rate 0.000000 must be a positive number.\n"},
    {"frame_rate_negative", [](eis_setup_info &s) { s.vin_frame_rate = -30.0; }, -1,
     "VIN frame rate -30.000000 must be a positive number.\n"},
    {"frame_rate_nan", [](eis_setup_info &s) { s.vin_frame_rate = NAN; }, -1,
     "VIN frame rate nan must be a positive number.\n"},
    {"frame_rate_infinite", [](eis_setup_info &s) { s.vin_frame_rate = INFINITY; }, -1,
     "VIN frame rate inf must be a positive number.\n"},
    {"frame_rate_period_overflows", [](eis_setup_info &s) { s.vin_frame_rate = 1e-310; }, -1,
     "VIN frame rate 0.000000 must be a positive number.\n"},
    {"vblank_nan", [](eis_setup_info &s) { s.vin_vblank = NAN; }, -1,
     "VIN vblank nan must be a number below the frame period 33.333333 ms.\n"},
    {"vblank_infinite", [](eis_setup_info &s) { s.vin_vblank = -INFINITY; }, -1,
     "VIN vblank -inf must be a number below the frame period 33.333333 ms.\n"},
    {"vblank_whole_period",
     [](eis_setup_info &s) {
         // At 25 Hz the period is 1000 / 25 = 40 ms, and a blanking time equal to it is refused:
         // the limit is exclusive.
         s.vin_frame_rate = 25.0;
         s.vin_vblank = 40.0;
     },
     -1, "VIN vblank 40.000000 must be a number below the frame period 40.000000 ms.\n"},
    {"vblank_just_below_period",
     [](eis_setup_info &s) {
         s.vin_frame_rate = 25.0;
         s.vin_vblank = 39.99;
     },
     0, nullptr},
    {"smooth_gain_nan",
     [](eis_setup_info &s) {
         // A non-zero window makes the gains count; the same NaN without a window is accepted in
         // smooth_gain_nan_unused.
         s.smooth_window = 4;
         s.yaw_smooth_gain = NAN;
     },
     -1, "Smooth gains 0.000000, nan, 0.000000 must be numbers.\n"},
    {"smooth_gain_infinite",
     [](eis_setup_info &s) {
         s.smooth_window = 4;
         s.rotate_smooth_gain = INFINITY;
     },
     -1, "Smooth gains 0.000000, 0.000000, inf must be numbers.\n"},
    // Without a window the gains are not taken.
    {"smooth_gain_nan_unused", [](eis_setup_info &s) { s.pitch_smooth_gain = NAN; }, 0, nullptr},
    {"lens_fov_nan",
     [](eis_setup_info &s) {
         // NaN fails every ordered comparison, so a check written as "refuse if at or below 0 or
         // above 360" would let it through.
         table_mode(s);
         s.lens_fov = NAN;
     },
     -1, "Lut mode field of view nan must be above 0 and at most 360 degrees.\n"},
    {"lens_fov_zero",
     [](eis_setup_info &s) {
         table_mode(s);
         s.lens_fov = 0.0f;
     },
     -1, "Lut mode field of view 0.000000 must be above 0 and at most 360 degrees.\n"},
    {"lens_fov_beyond_full_turn",
     [](eis_setup_info &s) {
         // 360.5 is exact in a float, so the printed value is predictable.
         table_mode(s);
         s.lens_fov = 360.5f;
     },
     -1, "Lut mode field of view 360.500000 must be above 0 and at most 360 degrees.\n"},
    {"lens_fov_full_turn",
     [](eis_setup_info &s) {
         // The upper limit is inclusive. The table's count of 4 is not below 2, so the rule of one
         // entry per degree does not ask for 181 entries.
         table_mode(s);
         s.lens_fov = 360.0f;
     },
     0, nullptr},
    {"lens_fov_unused_by_formula", [](eis_setup_info &s) { s.lens_fov = NAN; }, 0, nullptr},
    // The gyro scale, needed by the built-in integration of any axis and by
    // the vibration detector; after every rule above.
    {"gyro_lsb_zero", [](eis_setup_info &s) { s.gyro_lsb = 0.0; }, -1,
     "Gyro LSB 0.000000 must be a positive number.\n"},
    {"gyro_lsb_negative", [](eis_setup_info &s) { s.gyro_lsb = -16.4; }, -1,
     "Gyro LSB -16.400000 must be a positive number.\n"},
    {"gyro_lsb_nan", [](eis_setup_info &s) { s.gyro_lsb = NAN; }, -1,
     "Gyro LSB nan must be a positive number.\n"},
    {"gyro_lsb_infinite", [](eis_setup_info &s) { s.gyro_lsb = INFINITY; }, -1,
     "Gyro LSB inf must be a positive number.\n"},
    // The detector takes the LSB as a float.
    {"gyro_lsb_below_float", [](eis_setup_info &s) { s.gyro_lsb = 1e-50; }, -1,
     "Gyro LSB 0.000000 must be a positive number.\n"},
    {"gyro_lsb_beyond_float", [](eis_setup_info &s) { s.gyro_lsb = 1e39; }, -1,
     "Gyro LSB 999999999999999939709166371603178586112.000000 must be a positive number.\n"},
    {"gyro_sample_rate_zero", [](eis_setup_info &s) { s.gyro_sample_rate = 0; }, -1,
     "Gyro sample rate 0 must be a positive number.\n"},
    {"gyro_sample_rate_negative", [](eis_setup_info &s) { s.gyro_sample_rate = -1000; }, -1,
     "Gyro sample rate -1000 must be a positive number.\n"},
    // The integration divides by rate x LSB per radian in float: 5.7e38.
    {"gyro_scale_beyond_float", [](eis_setup_info &s) { s.gyro_lsb = 1e34; }, -1,
     "Gyro sample rate 1000 times LSB 9999999999999999455752309870428160.000000 is beyond a float.\n"},
    {"gyro_scale_within_float",
     [](eis_setup_info &s) {
         // A tenth of the previous case's rate: 100 x 1e34 x 57.3 is about 5.7e37, below the float
         // limit of about 3.4e38.
         s.gyro_lsb = 1e34;
         s.gyro_sample_rate = 100;
     },
     0, nullptr},
    {"gyro_lsb_after_the_frame_rate",
     [](eis_setup_info &s) {
         // Both values are invalid; the frame rate is reported, so its rule runs before the gyro
         // scale.
         s.gyro_lsb = 0.0;
         s.vin_frame_rate = 0.0;
     },
     -1, "VIN frame rate 0.000000 must be a positive number.\n"},
    // One axis left to the built-in integration needs the scale.
    {"gyro_lsb_zero_two_integrators",
     [](eis_setup_info &s) {
         // Yaw is the axis left without an integrator, which is enough to make the LSB matter.
         s.gyro_lsb = 0.0;
         s.pitch_integrator = add_reading;
         s.rotate_integrator = add_reading;
     },
     -1, "Gyro LSB 0.000000 must be a positive number.\n"},
    // Axes with their own integrators read neither value...
    {"gyro_lsb_zero_all_integrators",
     [](eis_setup_info &s) {
         all_integrators(s);
         s.gyro_lsb = 0.0;
     },
     0, nullptr},
    {"gyro_lsb_nan_all_integrators",
     [](eis_setup_info &s) {
         // The negative sample rate is also ignored, so neither half of the gyro scale is looked
         // at.
         all_integrators(s);
         s.gyro_lsb = NAN;
         s.gyro_sample_rate = -5;
     },
     0, nullptr},
    // ...unless the vibration detector runs, which reads both but not
    // their product.
    {"gyro_sample_rate_zero_all_integrators_detecting",
     [](eis_setup_info &s) {
         // The callbacks alone would make a rate of 0 acceptable; switching detection on brings
         // the rule back.
         all_integrators(s);
         s.vibration_detect = 1;
         s.gyro_sample_rate = 0;
     },
     -1, "Gyro sample rate 0 must be a positive number.\n"},
    {"gyro_lsb_negative_all_integrators_detecting",
     [](eis_setup_info &s) {
         all_integrators(s);
         s.vibration_detect = 1;
         s.gyro_lsb = -1.0;
     },
     -1, "Gyro LSB -1.000000 must be a positive number.\n"},
    {"gyro_scale_beyond_float_all_integrators_detecting",
     [](eis_setup_info &s) {
         // 1e34 fits a float by itself. The product that is refused in gyro_scale_beyond_float
         // does not matter here, because no axis uses the built-in integration.
         all_integrators(s);
         s.vibration_detect = 1;
         s.gyro_lsb = 1e34;
     },
     0, nullptr},
    // Rows from the optical centre are floats: below 2^20 they resolve the
    // tables' 1/16 pixel.
    {"premain_height_at_the_bound", [](eis_setup_info &s) { s.premain.height = 1 << 20; }, 0, nullptr},
    {"premain_height_above_the_bound", [](eis_setup_info &s) { s.premain.height = (1 << 20) + 1; }, -1,
     "Premain height 1048577 is above the 1048576 rows that the warp resolves.\n"},
    {"premain_height_off_centre_at_the_bound",
     [](eis_setup_info &s) {
         // The centre at row 432 is half of the 864 output rows, so the window starts at row 0.
         // The farthest row is then 1048576 - 432 = 1048144 rows away, still below 2^20.
         s.premain.height = 1 << 20;
         s.opt_center.y = 432.0f;
     },
     0, nullptr},
    {"premain_height_after_the_gyro_scale",
     [](eis_setup_info &s) {
         // 2^23 rows are far above the bound, but the sample rate is reported first.
         s.premain.height = 1 << 23;
         s.gyro_sample_rate = 0;
     },
     -1, "Gyro sample rate 0 must be a positive number.\n"},
    // What the set-up accepts on purpose.
    {"gravity_axis_invalid_logged", [](eis_setup_info &s) { s.gravity_axis = 3; }, 0, nullptr},
    {"sensor_type_unknown", [](eis_setup_info &s) { s.sensor_type = 5; }, 0, nullptr},
    {"radius_table_not_increasing",
     [](eis_setup_info &s) {
         // The order of the radii is not a reason for refusal; the last entry is still 30, so the
         // heap of table_mode remains large enough.
         table_mode(s);
         s.lens_radius_table = decreasing_radius_table;
     },
     0, nullptr},
    // The default window rounds its offsets up to a multiple of 4: with the
    // centre at the far end of its range on a picture 2 pixels wider than
    // the window, it would end 2 pixels beyond the picture.
    {"default_window_past_the_edge",
     [](eis_setup_info &s) {
         // Half the window is 768, so the offset is 770 - 768 = 2, rounded up to 4. The window
         // then ends at 4 + 1536 = 1540, beyond the 1538 columns. Vertically 540 - 432 = 108 needs
         // no rounding.
         s.premain = {1538, 1080};
         s.opt_center = {770.0f, 540.0f};
     },
     -1, "EIS output window 1536x864 at (4, 108) exceeds premain 1538x1080.\n"},
    {"default_window_at_the_edge",
     [](eis_setup_info &s) {
         // The offset 772 - 768 = 4 is already a multiple of 4, and 4 + 1536 ends exactly at
         // column 1540, which is allowed.
         s.premain = {1540, 1080};
         s.opt_center = {772.0f, 540.0f};
     },
     0, nullptr},
    // The float range check of the centre passes on a picture of 2^30 + 196
    // columns that is 124 columns too narrow for the window.
    {"default_window_float_centre_check",
     [](eis_setup_info &s) {
         // Floats just above 2^30 are 128 apart, so the width 1073742020 becomes 1073742080 as a
         // float. In whole numbers the window starts at 1073741376 - 768 = 1073740608 and ends at
         // 1073742144, so the final check of the window must use integers.
         s.premain = {1073742020, 1080};
         s.opt_center = {1073741376.0f, 540.0f};
     },
     -1, "EIS output window 1536x864 at (1073740608, 108) exceeds premain 1073742020x1080.\n"},
    // An invalid centre is reported by the set-up itself.
    {"default_window_invalid_centre_left_to_setup",
     [](eis_setup_info &s) {
         // 1500 + 768 = 2268 lies beyond the 1920 columns, yet the validation returns 0 without a
         // line. Callers must not take its 0 to mean that the centre is valid.
         s.opt_center = {1500.0f, 540.0f};
     },
     0, nullptr},
};

// Uses the case name as the test name, so a failure points to the table entry instead of to an
// index.
INSTANTIATE_TEST_SUITE_P(rules, validation, ::testing::ValuesIn(validation_cases),
                         [](const ::testing::TestParamInfo<validation_case> &p) { return p.param.name; });

// The caller's radius table is read only within lens_radius_count: tables
// allocated at exactly the declared count, as AddressSanitizer sees them, and
// records whose field reads more are refused without a read past them.
TEST(validation, radius_table_read_only_within_its_count)
{
    const unsigned ch = 1;
    struct count_case {
        uint16_t count;
        float fov;
        int32_t result;
    };
    // Half of 120 degrees needs 61 entries, so counts 0 and 1 are refused and 61 is just enough.
    // Half of 1.5 is 0.75, for which a single entry is sufficient.
    const count_case cases[] = {{0, 120.0f, -1}, {1, 120.0f, -1}, {1, 1.5f, 0}, {61, 120.0f, 0}};
    for (const count_case &c : cases) {
        SCOPED_TRACE(c.count);
        // An allocation of exactly the count puts the first entry beyond it outside the block. For
        // a count of 0, new still returns a non-null pointer, so the null-table rule does not hide
        // the count rule.
        std::unique_ptr<float[]> table(new float[c.count]);
        for (uint16_t i = 0; i < c.count; ++i)
            table[i] = 20.0f * static_cast<float>(i);
        eis_setup_info s = valid_record(ch);
        // Called before the fields below are replaced, as it sets all of them itself.
        table_mode(s);
        s.lens_fov = c.fov;
        s.lens_radius_table = table.get();
        s.lens_radius_count = c.count;
        // The longest table ends at 20 x 60 = 1200, which takes 1200 + 2 angle slots and 61 radius
        // slots: 1263 doubles, within these 1300. The heap therefore causes no refusal.
        std::vector<double> heap(1300);
        s.heap_addr = heap.data();
        s.heap_size = static_cast<int32_t>(heap.size() * sizeof(double));
        clear_captured_lines();
        // Goes through the full set-up rather than the check alone, so the reads that follow an
        // acceptance are covered too.
        EXPECT_EQ(eis_setup_mc(ch, &s), c.result);
        EXPECT_EQ(captured_lines(log_level::error).size(), c.result == 0 ? 0u : 1u);
        if (c.result == 0) {
            // The count is carried over unchanged, also for the single entry accepted with a
            // narrow field.
            EXPECT_EQ(channel_table[ch].setup().lens.lut_radius.total, c.count);
        }
    }
}

// The pointer has to be tested before any rule reads the record, including the one that compares
// the channel.
TEST(validation, null_record)
{
    clear_captured_lines();
    EXPECT_EQ(check_eis_setup(0, nullptr), -1);
    EXPECT_TRUE(captured(log_level::error, "check_eis_setup", "setup pointer NULL\n"));
}

// A refused record changes nothing: the channel keeps its set-up, and a good
// record afterwards sets it up, opens it and gets full warps inside the
// picture.
TEST(refused_setup, keeps_the_channel_and_a_good_record_stabilises)
{
    const unsigned ch = 1;
    eis_setup_info good = valid_record(ch);
    good.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    ASSERT_EQ(eis_setup_mc(ch, &good), 0);
    // A reference to the live channel, so the checks after each refusal see its current state and
    // not a copy.
    const channel_context &ctx = channel_table[ch];

    // Records that break different rules, from the output size to the window position, to show
    // that early and late refusals alike leave the channel alone.
    const std::function<void(eis_setup_info &)> refusals[] = {
        [](eis_setup_info &s) { s.eis_output_width = -1920; },
        [](eis_setup_info &s) { s.eis_output_height = INT32_MIN; },
        [](eis_setup_info &s) { s.ver_table = nullptr; },
        [](eis_setup_info &s) { s.vin_frame_rate = NAN; },
        [](eis_setup_info &s) { s.vin_vblank = 40.0; },
        [](eis_setup_info &s) { s.gyro_sample_rate = -1000; },
        [](eis_setup_info &s) {
            s.premain = {1538, 1080}, s.opt_center = {770.0f, 540.0f};
        },
    };
    for (const auto &change : refusals) {
        // A new valid record for each round, so the changes do not add up and each refusal has a
        // single cause.
        eis_setup_info bad = valid_record(ch);
        change(bad);
        EXPECT_EQ(eis_setup_mc(ch, &bad), -1);
        EXPECT_TRUE(has_flag(ctx.life, flag_set_up));
        // Together with the period below, this would expose a bad record that was stored before it
        // was refused: the first one carries a width of -1920, another a frame rate of NaN.
        EXPECT_EQ(ctx.setup().geometry.eis_output_size.width, 1536);
        EXPECT_EQ(ctx.setup().timing.frame_period_ms, 1000.0 / 30.0);
    }

    test_camera &cam = cameras[ch];
    cam.reset();
    // About one frame's worth of samples: 1000 per second at 30 frames per second is 33.3 per
    // frame.
    cam.sample_count = 33;
    ASSERT_EQ(eis_setup_mc(ch, &good), 0);
    ASSERT_EQ(eis_enable_mc(ch, 1), 0);
    ASSERT_EQ(eis_open_mc(ch), 0);
    cam.step(4);
    ASSERT_TRUE(cam.wait_fetched(4));
    // A fetched frame does not mean that its warp has been delivered, so the test polls for three
    // warps. The deadline keeps a stalled channel from hanging the test, which then goes on to
    // close the channel.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cam.warps.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    warp_descriptor last;
    {
        // Copied under the camera's lock because the channel is still delivering, and before the
        // close because the reset flag makes the close hand out a warp of its own, which would
        // replace the one to be examined.
        std::lock_guard<std::mutex> g(cam.record_lock);
        last = cam.last_warp;
    }
    cam.run_free(100);
    ASSERT_EQ(eis_close_mc(ch), 0);
    ASSERT_GE(cam.warps.load(), 3u);
    EXPECT_EQ(cam.bad_warps.load(), 0u);
    // Both tables switched on show a stabilising warp, not a plain crop.
    EXPECT_EQ(last.hor_table_info.enable, 1);
    EXPECT_EQ(last.ver_table_info.enable, 1);
    // The input area must cover at least the 1536 output columns and end within the 1920x1080
    // picture.
    EXPECT_GE(last.input_width, 1536u);
    EXPECT_LE(last.input_offset_x + last.input_width, 1920u);
    EXPECT_LE(last.input_offset_y + last.input_height, 1080u);
}

// Compares the complete list of info lines, so a missing, extra or reordered line fails, as does a
// change of spacing or number format.
TEST(setup_dump, lines_in_order_with_gyro_shift_accel_first)
{
    eis_setup_info s = valid_record(2);
    s.accel_full_scale_range = 4.0;
    s.accel_lsb = 8192.0;
    s.gyro_full_scale_range = 2000.0;
    // Six different values, positive for the accelerometer and negative for the gyro, so any swap
    // of axes or sensors shows in the printed line.
    s.gyro_shift.accel_x = 1;
    s.gyro_shift.accel_y = 2;
    s.gyro_shift.accel_z = 3;
    s.gyro_shift.gyro_x = -4;
    s.gyro_shift.gyro_y = -5;
    s.gyro_shift.gyro_z = -6;
    // Width, height, then the x and y offsets; the unequal offsets 8 and 4 show which is printed
    // first.
    s.premain_input = {1920, 1080, 8, 4};
    clear_captured_lines();
    ASSERT_EQ(eis_setup_mc(2, &s), 0);

    std::vector<std::string> dump;
    for (const log_line &line : captured_lines(log_level::info)) {
        EXPECT_EQ(line.function, "eis_setup_mc");
        dump.push_back(line.text);
    }
    // Values not set above, such as gyro_lsb and vin_vblank, come from make_test_setup, so
    // changing its defaults changes these lines.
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

// The channel 0 entry point logs under its own function name, and its banner has a blank before
// the line end. The remaining arguments may be null.
TEST(setup_dump, channel_zero_form_has_its_own_banner_and_name)
{
    eis_setup_info s = valid_record(0);
    clear_captured_lines();
    ASSERT_EQ(eis_setup(&s, nullptr, nullptr), 0);
    auto info = captured_lines(log_level::info);
    // The same 18 lines as the other form: two banner lines around 16 values. It is fatal because
    // the first element is read next.
    ASSERT_EQ(info.size(), 18u);
    EXPECT_EQ(info[0].text, "====================== Channel 0 ====================== \n");
    for (const log_line &line : info)
        EXPECT_EQ(line.function, "eis_setup");
}

} // namespace
