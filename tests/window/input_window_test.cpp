// The input window search: coverage of the moved picture edges, the
// workers' pass and the windows formed from its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "channel/frame_loop.h"
#include "channel/warp_param_init.h"
#include "motion/rotation_records.h"
#include "support/cycle_harness.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"
#include "window/input_window.h"

namespace {

test_tables tables;

// Pre-main and main 1920 x 1080 with the optical centre in the middle,
// EIS output 1536 x 864, focal length 1500 pixels.
channel_context &set_up()
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat_mc = harness_get_stat_mc(0);
    s.eis_apply_warp = camera_apply_warp(0);
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    return channel_table[0];
}

// The search's own lines (the harness threads log their start as well).
std::vector<log_line> search_lines()
{
    std::vector<log_line> out;
    for (const log_line &line : captured_lines())
        if (line.function == "find_input")
            out.push_back(line);
    return out;
}

void records(channel_context &ctx, int count, angle_triple angles)
{
    std::vector<angle_triple> triples(static_cast<size_t>(count), angles);
    build_rotation_records(ctx.setup().geometry, triples.data(), count, ctx.motion.rotation);
}

TEST(edge_projection, still_camera_reaches_beyond_the_output_window)
{
    channel_context &ctx = set_up();
    records(ctx, 31, {0.0, 0.0, 0.0});
    edge_extremes e = project_edges(ctx.setup().geometry, ctx.frame.focal_length_px, ctx.motion.rotation);
    // The pre-main edges +-960 and rows +-540, scaled by 1920 / 1536.
    EXPECT_FLOAT_EQ(e.min_x, -1200.0);
    EXPECT_FLOAT_EQ(e.max_x, 1200.0);
    EXPECT_FLOAT_EQ(e.min_y, -675.0);
    EXPECT_FLOAT_EQ(e.max_y, 675.0);
}

TEST(edge_projection, yaw_moves_the_edges_by_the_tangent_rule)
{
    channel_context &ctx = set_up();
    const double yaw = 0.1;
    records(ctx, 2, {yaw, 0.0, 0.0});
    edge_extremes e = project_edges(ctx.setup().geometry, ctx.frame.focal_length_px, ctx.motion.rotation);
    // A pre-main column x seen through a yaw of theta lands at
    // f tan(atan(x / f) - theta); the right edge 960 moves inward.
    const double f = 1500.0;
    double right = f * std::tan(std::atan(960.0 / f) - yaw) * 1.25;
    EXPECT_NEAR(e.max_x, right, 0.01); // single-precision steps on a ~1000 px value
}

TEST(search, no_records_find_no_window)
{
    channel_context &ctx = set_up();
    ctx.motion.rotation.count = 0;
    clear_captured_lines();
    EXPECT_EQ(find_input(warp_inputs_of(ctx), ctx.life, ctx.warp.workers, ctx.window), -1);
    EXPECT_TRUE(captured(log_level::debug, "find_input", "Too large angle, cannot find input.\n"));
}

TEST(search, still_camera_gives_a_normal_window_from_the_workers)
{
    channel_context &ctx = set_up();
    records(ctx, 31, {0.0, 0.0, 0.0});
    cycle_harness harness(0, true);
    clear_captured_lines();
    ASSERT_EQ(find_input(warp_inputs_of(ctx), ctx.life, ctx.warp.workers, ctx.window), 0);
    const frame_window &w = ctx.window.unaligned_input;
    // The EIS output window itself: +-768 by +-432 (float rounding of the
    // lens round trip allowed).
    EXPECT_NEAR(w.left, -768.0, 0.01);
    EXPECT_NEAR(w.right, 768.0, 0.01);
    EXPECT_NEAR(w.top, -432.0, 0.01);
    EXPECT_NEAR(w.bottom, 548.0 * 0.8, 0.01); // the last grid row lies 8 rows below the picture
    EXPECT_EQ(w.width, 1536);
    EXPECT_EQ(w.height, 896);
    // The bounds records are cleared after use.
    EXPECT_EQ(ctx.warp.workers.top_half_bounds.top, 0.0);
    EXPECT_EQ(ctx.warp.workers.bottom_half_bounds.right, 0.0);
    EXPECT_EQ(search_lines().size(), 1u);
}

TEST(search, single_record_pins_a_pitch_window_to_the_bottom_edge)
{
    channel_context &ctx = set_up();
    records(ctx, 1, {0.0, 0.0, 0.0}); // on the top edge: the bottom is not covered
    cycle_harness harness(0, true);
    ASSERT_EQ(find_input(warp_inputs_of(ctx), ctx.life, ctx.warp.workers, ctx.window), 0);
    const frame_window &w = ctx.window.unaligned_input;
    EXPECT_EQ(w.bottom, 540.0);
    EXPECT_EQ(w.top, 540.0 - 864.0);
    EXPECT_EQ(w.height, 864);
}

TEST(search, large_yaw_logs_the_yaw_window_and_finds_none)
{
    channel_context &ctx = set_up();
    records(ctx, 31, {0.3, 0.0, 0.0});
    cycle_harness harness(0, true);
    clear_captured_lines();
    EXPECT_EQ(find_input(warp_inputs_of(ctx), ctx.life, ctx.warp.workers, ctx.window), -1);
    auto lines = search_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The right side is not covered: the window is pinned to the right edge.
    EXPECT_EQ(lines[0].text,
              "Large movement in yaw direction.\nunaligned_input: left: -576.000000 right: 960.000000 "
              "top: -432.000000 bottom: 438.400055 width: 1536 height: 896\n");
}

// A close sets the stopped bits while a worker may still be inside its
// job: the search then touches neither the bounds nor the window.
TEST(search, stopped_worker_ends_the_search_untouched)
{
    channel_context &ctx = set_up();
    records(ctx, 31, {0.0, 0.0, 0.0});
    ctx.window.unaligned_input = {1616, 928, -452.0, 476.0, -808.0, 808.0};
    ctx.warp.workers.top_half_bounds.top = -123.0;
    ctx.life.worker_handshake.fetch_or(handshake_bottom_stopped);
    EXPECT_EQ(find_input(warp_inputs_of(ctx), ctx.life, ctx.warp.workers, ctx.window), search_stopped);
    EXPECT_EQ(ctx.warp.workers.top_half_bounds.top, -123.0);
    EXPECT_EQ(ctx.window.unaligned_input.width, 1616);
}

struct box_case {
    const char *name;
    double left, right, top, bottom;
    int32_t width, height;
};

class normal_window_size : public ::testing::TestWithParam<box_case> {};

TEST_P(normal_window_size, rounded_up_and_limited_to_the_picture)
{
    channel_context &ctx = set_up();
    const box_case &c = GetParam();
    frame_window box{0, 0, c.top, c.bottom, c.left, c.right};
    frame_window w = normal_window(ctx.setup().geometry, ctx.window, box);
    EXPECT_EQ(w.width, c.width);
    EXPECT_EQ(w.height, c.height);
    EXPECT_EQ(w.left, c.left); // the edges themselves are not clipped
}

INSTANTIATE_TEST_SUITE_P(cases, normal_window_size,
                         ::testing::Values(box_case{"inside", -850.2, 850.2, -475.45, 475.45, 1728, 1024},
                                           box_case{"wider_than_picture", -1000.0, 1000.0, -400.0, 400.0,
                                                    1920, 896}),
                         [](const ::testing::TestParamInfo<box_case> &p) { return p.param.name; });

TEST(normal_window_fallback, empty_bounds_reuse_the_previous_window)
{
    channel_context &ctx = set_up();
    ctx.window.prev_frame_input = {1616, 928, -452.0, 476.0, -808.0, 808.0};
    clear_captured_lines();
    frame_window w = normal_window(ctx.setup().geometry, ctx.window, frame_window{});
    EXPECT_EQ(w.width, 1616);
    EXPECT_EQ(w.top, -452.0);
    EXPECT_TRUE(captured(log_level::debug, "find_input", "Use previous frame input.\n"));
    EXPECT_TRUE(
        captured(log_level::debug, "find_input",
                 "unaligned_input: left: -808.000000 right: 808.000000 top: -452.000000 bottom: 476.000000 "
                 "width: 1616 height: 928\n\n"));
}

TEST(pitch_window, width_rounds_down_to_64)
{
    channel_context &ctx = set_up();
    frame_window box{0, 0, -300.0, 500.0, -863.9, 864.0}; // 1727.9 wide
    clear_captured_lines();
    frame_window w = pitch_window(ctx.setup().geometry, box, false);
    EXPECT_EQ(w.width, 1664);
    EXPECT_EQ(w.top, -540.0);
    EXPECT_EQ(w.bottom, -540.0 + 864.0);
    EXPECT_EQ(captured_lines(log_level::debug)[0].text,
              "Large movement in pitch direction.\nunaligned_input: left: -863.900000 right: 864.000000 top: "
              "-540.000000 bottom: 324.000000 width: 1664 height: 864\n");
}

} // namespace
