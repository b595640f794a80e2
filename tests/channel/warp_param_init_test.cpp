// What a set-up derives: geometry, grids, first descriptor, tuning, timing,
// callbacks, and the failures that leave the channel unconfigured.
#include <gtest/gtest.h>

#include <functional>

#include "channel/channel_context.h"
#include "channel/warp_param_init.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

// Every record() call passes this same object to make_test_setup, and its static storage keeps it
// alive across all the tests.
test_tables tables;

// Builds a set-up for channel `ch` that carries the plain, not the _mc, pair of callbacks, since a
// set-up that lacks a callback is refused with -2. It is returned by value, so the fields a test
// changes do not reach the next one.
eis_setup_info record(uint8_t ch = 0)
{
    eis_setup_info s = make_test_setup(ch, tables);
    s.eis_get_stat = camera_get_stat(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    return s;
}

TEST(optical_center, zero_or_near_zero_means_picture_centre)
{
    // The second value, 5e-7, is not zero but counts as zero. The expected centre is then half of
    // 1920 x 1080, that is (960, 540), and the window edges are measured from it: top -540, right
    // 960.
    for (float x : {0.0f, 0.0000005f}) {
        eis_setup_info s = record();
        s.opt_center = {x, 0.0f};
        ASSERT_EQ(eis_setup_mc(0, &s), 0);
        EXPECT_EQ(channel_table[0].setup().geometry.opt_center_x, 960.0f);
        EXPECT_EQ(channel_table[0].setup().geometry.opt_center_y, 540.0f);
        EXPECT_EQ(channel_table[0].setup().geometry.premain_size.top, -540.0);
        EXPECT_EQ(channel_table[0].setup().geometry.premain_size.right, 960.0);
    }
}

// `result` is what init_warp_param itself returns, -1 for a refused centre; eis_setup_mc reports
// its failures as -2.
struct center_case {
    float x;
    float y;
    int32_t result;
};

class optical_center_range : public ::testing::TestWithParam<center_case> {};

// Pre-main 1920 x 1080 with a 1600 x 896 EIS output: x in [800, 1120], y in [448, 632].
TEST_P(optical_center_range, edges_inclusive)
{
    eis_setup_info s = record();
    // Half the EIS output must fit on each side of the centre. Across, 1600 / 2 = 800 and 1920 -
    // 800 = 1120; down, 896 / 2 = 448 and 1080 - 448 = 632.
    s.eis_output_width = 1600;
    s.eis_output_height = 896;
    s.opt_center = {GetParam().x, GetParam().y};
    // Cleared for each case, because a message left by a refused centre would make an accepted one
    // look logged.
    clear_captured_lines();
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), GetParam().result);
    bool logged =
        captured(log_level::error, "init_warp_param",
                 "Channel 0: The optical center is invalid, please check it again. Reasonable range "
                 "opt_center.x: [800, 1120], opt_center.y: [448, 632]\n");
    // Checks both directions: a refused centre must log the range, and an accepted one must not.
    EXPECT_EQ(logged, GetParam().result != 0);
}

// The first two cases sit exactly on an edge and pass. Each of the others steps one pixel past a
// single edge while the other coordinate stays well inside, so only that edge can cause the
// refusal.
INSTANTIATE_TEST_SUITE_P(cases, optical_center_range,
                         ::testing::Values(center_case{1120.0f, 540.0f, 0}, center_case{800.0f, 448.0f, 0},
                                           center_case{1121.0f, 540.0f, -1}, center_case{799.0f, 540.0f, -1},
                                           center_case{960.0f, 633.0f, -1}, center_case{960.0f, 447.0f, -1}));

TEST(geometry, focal_length_windows_and_scales)
{
    eis_setup_info s = record();
    // Different cell sizes per axis expose a swap of x and y. The focal length of 3000 um gives
    // 3000 / 2 = 1500 pixels across and 3000 / 3 = 1000 down, and focal_length_px is their mean.
    s.vin_cell = {2.0, 3.0};
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    const picture_geometry &g = channel_table[0].setup().geometry;
    const frame_input &frame = channel_table[0].frame;
    EXPECT_EQ(frame.focal_length_px, 1250.0f); // (1500 + 1000) / 2
    EXPECT_EQ(g.pixel_size_x, 2.0f);
    EXPECT_EQ(g.pixel_size_y, 3.0f);
    EXPECT_EQ(frame.focal_length_um, 3000.0f);
    EXPECT_FALSE(g.wide_picture);
    EXPECT_EQ(g.main_size.left, -960.0);
    EXPECT_EQ(g.main_size.bottom, 540.0);
    EXPECT_EQ(g.eis_output_size.top, -432.0);
    EXPECT_EQ(g.eis_output_size.right, 768.0);
    // The EIS output spans 2 x 768 = 1536 by 2 x 432 = 864, so both ratios to the main picture are
    // 0.8: 1536 / 1920 and 864 / 1080.
    EXPECT_EQ(g.output_scale_x, 0.8f);
    EXPECT_EQ(g.output_scale_y, 0.8f);
    EXPECT_EQ(g.gyro_scale, 1000 * 16.4 / 0.017453291681077746);

    // Only the input width changes before the second set-up, so the flag must follow vin.width and
    // not the output size.
    s.vin.width = 2560;
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    EXPECT_TRUE(channel_table[0].setup().geometry.wide_picture);
}

TEST(timing, frame_period_and_row_time)
{
    eis_setup_info s = record();
    s.vin_frame_rate = 30.0;
    s.vin_vblank = 3.333;
    s.vin.height = 1000;
    // 0xFA ends in the bits 010, so the stored type is 2.
    s.sensor_type = 0xFA; // only bits 0-2 count
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    const frame_timing &t = channel_table[0].setup().timing;
    EXPECT_DOUBLE_EQ(t.frame_period_ms, 1000.0 / 30.0);
    // Vertical blanking is taken off the period before the division by rows: 33.333 - 3.333 leaves
    // 30 ms for 1000 rows.
    EXPECT_DOUBLE_EQ(t.row_time_ms, (1000.0 / 30.0 - 3.333) / 1000); // about 0.03 ms per row
    EXPECT_EQ(t.vin_height, 1000);
    EXPECT_EQ(t.sensor_type, 2);
}

TEST(first_descriptor, grids_of_a_1080p_main_picture)
{
    ASSERT_EQ(init_warp_param(0, record(), nullptr, nullptr), 0);
    const warp_descriptor &w = channel_table[0].output.descriptor;
    EXPECT_EQ(w.enable, 1);
    EXPECT_EQ(w.input_width, 0u);
    EXPECT_EQ(w.input_height, 0u);
    EXPECT_EQ(w.output_width, 1920u);
    EXPECT_EQ(w.output_height, 1080u);
    EXPECT_EQ(w.hor_table_info.enable, 0);
    // A grid needs one more point than it has cells: 1920 / 64 = 30 cells give 31 columns. The
    // vertical table's 1080 / 32 = 33.75 rounds up to 34 cells, hence 35 rows.
    EXPECT_EQ(w.hor_table_info.cols, 31);
    EXPECT_EQ(w.hor_table_info.rows, 0);
    EXPECT_EQ(w.hor_table_info.grid_code, 0x03); // 64-pixel columns
    EXPECT_EQ(w.hor_table_info.table_offset, 0u);
    EXPECT_EQ(w.ver_table_info.enable, 0);
    EXPECT_EQ(w.ver_table_info.cols, 31);
    EXPECT_EQ(w.ver_table_info.rows, 35);
    EXPECT_EQ(w.ver_table_info.grid_code, 0x23); // 64 x 32
    EXPECT_EQ(w.ver_table_info.table_offset, 0x6000u);
    // Points are relative to the picture centre: 34 * 32 - 540 = 548, so the last row lies 8
    // pixels below the picture's edge at 540. Across, 30 * 64 - 960 = 960 falls exactly on the
    // edge.
    EXPECT_EQ(channel_table[0].warp.ver_points[34][30].y, 548.0);
    EXPECT_EQ(channel_table[0].warp.hor_points[47][30].x, 960.0);
}

TEST(grid_failure, too_tall_main_picture_fails_the_set_up)
{
    eis_setup_info s = record();
    s.output = {1920, 24072};
    clear_captured_lines();
    EXPECT_EQ(eis_setup_mc(0, &s), -2);
    EXPECT_TRUE(captured(log_level::error, "get_grid_spacing", "grid is too large.\n"));
    EXPECT_TRUE(captured(log_level::error, "init_warp_param",
                         "Channel 0: failed to config grid for ver table when output is 1920x24072.\n"));
    // When earlier tests in the run have set channel 0 up, the failed set-up has to clear the
    // flag, not merely leave it unset.
    EXPECT_FALSE(has_flag(channel_table[0].life, flag_set_up));
}

// `change` edits a fresh record and `check` inspects the block derived from it. `name` becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct tuning_case {
    const char *name;
    std::function<void(eis_setup_info &)> change;
    std::function<void(const eis_tuning_block &)> check;
};

class tuning : public ::testing::TestWithParam<tuning_case> {};

TEST_P(tuning, defaults_and_overrides)
{
    eis_setup_info s = record();
    GetParam().change(s);
    // Calls the derivation directly, so no channel is set up and the cases cannot affect each
    // other.
    GetParam().check(initial_tuning(s));
}

const tuning_case tuning_cases[] = {
    {"defaults", [](eis_setup_info &) {},
     [](const eis_tuning_block &t) {
         EXPECT_EQ(t.filter_scale_pitch, 128);
         EXPECT_EQ(t.filter_scale_yaw, 64);
         EXPECT_EQ(t.filter_scale_rotate, 128);
         EXPECT_EQ(t.smooth_window, 0);
         EXPECT_EQ(t.yaw_smooth_gain, 1.0f);
         EXPECT_EQ(t.rotate_smooth_steepness, 16);
     }},
    {"gains_ignored_without_window",
     [](eis_setup_info &s) {
         // smooth_window stays 0 here, so both values are dropped and the defaults 1.0 and 16
         // remain.
         s.pitch_smooth_gain = 0.5f;
         s.pitch_smooth_steepness = 4;
     },
     [](const eis_tuning_block &t) {
         EXPECT_EQ(t.pitch_smooth_gain, 1.0f);
         EXPECT_EQ(t.pitch_smooth_steepness, 16);
     }},
    {"window_takes_non_zero_values",
     [](eis_setup_info &s) {
         // A non-zero window lets the gains and steepnesses through, each judged on its own: yaw's
         // gain is taken while its untouched steepness keeps 16.
         s.smooth_window = 8;
         s.yaw_smooth_gain = 0.5f;
         s.pitch_smooth_gain = 0.0000005f; // within 1e-6 of zero: default kept
         s.rotate_smooth_steepness = 4;
     },
     [](const eis_tuning_block &t) {
         EXPECT_EQ(t.smooth_window, 8);
         EXPECT_EQ(t.yaw_smooth_gain, 0.5f);
         EXPECT_EQ(t.pitch_smooth_gain, 1.0f);
         EXPECT_EQ(t.rotate_smooth_steepness, 4);
         EXPECT_EQ(t.yaw_smooth_steepness, 16);
     }},
    {"scales_and_flags",
     [](eis_setup_info &s) {
         // Filter scales need no window, unlike the smoothing values. Of the flags 0x0007, bit 2
         // is dropped, which leaves 0x0003.
         s.filter_scale_pitch = 32;
         s.filter_flags = 0x0007;
     },
     [](const eis_tuning_block &t) {
         EXPECT_EQ(t.filter_scale_pitch, 32);
         EXPECT_EQ(t.filter_scale_yaw, 64);
         EXPECT_EQ(t.filter_flags, 0x0003);
     }},
};

INSTANTIATE_TEST_SUITE_P(cases, tuning, ::testing::ValuesIn(tuning_cases),
                         [](const ::testing::TestParamInfo<tuning_case> &p) { return p.param.name; });

// This function and the next serve as distinct addresses for the callback comparisons below.
int32_t other_apply(warp_descriptor *)
{
    return 0;
}
int32_t other_stat(eis_stat_record *, double *)
{
    return -1;
}

TEST(callbacks, exactly_one_of_each_by_precedence)
{
    // With the two _mc callbacks added, all four are present. The preference differs by kind: the
    // _mc form wins for statistics, the plain form for applying the warp, and the loser is stored
    // as null.
    eis_setup_info s = record();
    s.eis_get_stat_mc = camera_get_stat_mc(0);
    s.eis_apply_warp_mc = camera_apply_warp_mc(0);
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    channel_callbacks cb = channel_table[0].setup().callbacks;
    EXPECT_EQ(cb.get_stat_mc, camera_get_stat_mc(0));
    EXPECT_EQ(cb.get_stat, nullptr);
    EXPECT_EQ(cb.apply_warp, camera_apply_warp(0));
    EXPECT_EQ(cb.apply_warp_mc, nullptr);

    // Callbacks passed as arguments outrank those in the record, even the _mc statistics callback
    // that won before.
    ASSERT_EQ(init_warp_param(0, s, other_apply, other_stat), 0);
    // `cb` is a copy, so it has to be read again after each set-up.
    cb = channel_table[0].setup().callbacks;
    EXPECT_EQ(cb.get_stat, other_stat);
    EXPECT_EQ(cb.get_stat_mc, nullptr);
    EXPECT_EQ(cb.apply_warp, other_apply);

    s.eis_apply_warp = nullptr;
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    EXPECT_EQ(channel_table[0].setup().callbacks.apply_warp_mc, camera_apply_warp_mc(0));
    EXPECT_EQ(channel_table[0].setup().callbacks.apply_warp, nullptr);
}

TEST(callbacks, missing_callback_leaves_the_channel_unconfigured)
{
    eis_setup_info s = record(1);
    // The channel is configured successfully first, so the refused open below shows that a failed
    // set-up also discards the earlier good one.
    ASSERT_EQ(eis_setup_mc(1, &s), 0);

    s.eis_get_stat = nullptr;
    clear_captured_lines();
    EXPECT_EQ(eis_setup_mc(1, &s), -2);
    EXPECT_TRUE(captured(log_level::error, "init_eis_call_back",
                         "Channel 1: please set eis_get_stat callback function\n"));
    EXPECT_EQ(eis_open_mc(1), -2);
    EXPECT_TRUE(captured(log_level::error, "eis_open_mc", "EIS has not be setup for channel 1.\n"));

    // A fresh record brings eis_get_stat back, which leaves the warp callback as the only one
    // missing.
    s = record(1);
    s.eis_apply_warp = nullptr;
    clear_captured_lines();
    EXPECT_EQ(eis_setup_mc(1, &s), -2);
    EXPECT_TRUE(captured(log_level::error, "init_eis_call_back",
                         "Channel 1: please set eis_apply_warp callback function\n"));
}

TEST(gravity_axis, invalid_axis_is_logged_and_accepted)
{
    eis_setup_info s = record();
    // An axis of 3 does not fail the set-up; the error line is the only sign of it checked here.
    s.gravity_axis = 3;
    clear_captured_lines();
    EXPECT_EQ(eis_setup_mc(0, &s), 0);
    EXPECT_TRUE(captured(log_level::debug, "filter_setup", "Gravity Axis = 3\n"));
    EXPECT_TRUE(captured(log_level::error, "filter_setup", "Invalid gravity axis 3\n"));
}

TEST(vibration_settings, defaults_and_start_state)
{
    eis_setup_info s = record();
    s.vibration_detect = 0xFF;
    // The two gyro_shift fields end up in different places: the counter seeds the yaw report
    // counter in the motion state, while gyro_y goes into the calibration settings.
    s.gyro_shift.counter = 77;
    s.gyro_shift.gyro_y = 5;
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    const channel_context &ctx = channel_table[0];
    EXPECT_TRUE(ctx.setup().gyro.vib_config.vibration_detect);
    EXPECT_EQ(ctx.setup().gyro.vib_config.vib_count_threshold, 8);
    EXPECT_EQ(ctx.setup().gyro.vib_config.vib_level_threshold, 0.006f);
    EXPECT_EQ(ctx.setup().gyro.calibration.gyro_shift.gyro_y, 5);
    EXPECT_EQ(ctx.motion.vib_state.report_counter[vib_yaw], 77u);
    // The run count starts at all ones rather than zero, and the angle sign starts as positive.
    EXPECT_EQ(ctx.motion.vib_state.same_sign_runs[vib_rotate], 0xFFFFFFFFu);
    EXPECT_EQ(ctx.motion.vib_state.angle_sign[vib_pitch], 1);
}

} // namespace

namespace {

TEST(set_up_summary, debug_lines)
{
    clear_captured_lines();
    ASSERT_EQ(init_warp_param(0, record(), nullptr, nullptr), 0);
    // The texts must match exactly, down to the six decimals. The vertical table is printed as
    // columns x rows; the horizontal line gives no rows, as its descriptor holds 0 at this point.
    const char *lines[] = {
        "Channel 0: focal length 1500.000000, optical center (960.000000, 540.000000)\n",
        "Channel 0: Ver Table 31x35, grid 64x32\n",
        "Channel 0: Hor Table cols 31, grid width 64\n",
    };
    for (const char *line : lines)
        EXPECT_TRUE(captured(log_level::debug, "init_warp_param", line)) << line;
}

} // namespace
