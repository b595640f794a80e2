// Source rows of the vertical table: the record search with its tie rule,
// the halves and their bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "channel/warp_param_init.h"
#include "motion/rotation_records.h"
#include "support/test_camera.h"
#include "support/test_setup.h"
#include "warp/vertical_coords.h"

namespace {

test_tables tables;

channel_context &set_up(uint16_t filter_flags = 0)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat = camera_get_stat(0);
    s.eis_apply_warp = camera_apply_warp(0);
    s.filter_flags = filter_flags;
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    return channel_table[0];
}

void still_records(channel_context &ctx, int count)
{
    angle_triple zero[EIS_MAX_SAMPLES] = {};
    build_rotation_records(ctx.setup().geometry, zero, count, ctx.motion.rotation);
}

void mark_rows(channel_context &ctx)
{
    for (auto &row : ctx.warp.ver_points)
        for (warp_point &p : row)
            p.src_y = std::numeric_limits<double>::quiet_NaN();
}

TEST(halves, split_at_half_the_rows)
{
    channel_context &ctx = set_up();
    ASSERT_EQ(ctx.warp.ver_grid.rows, 35);
    still_records(ctx, 31);
    mark_rows(ctx);
    frame_window top{};
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, top, grid_half::top);
    EXPECT_FALSE(std::isnan(ctx.warp.ver_points[16][0].src_y));
    EXPECT_TRUE(std::isnan(ctx.warp.ver_points[17][0].src_y));
    frame_window bottom{};
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, bottom, grid_half::bottom);
    EXPECT_FALSE(std::isnan(ctx.warp.ver_points[34][30].src_y));
    EXPECT_TRUE(std::isnan(ctx.warp.ver_points[34][31].src_y)); // beyond the grid's 31 columns
    // Rows -540 ... -28 and -12 ... 548 at output scale 0.8.
    EXPECT_NEAR(top.top, -432.0, 0.001);
    EXPECT_NEAR(bottom.bottom, 438.4, 0.001);
    EXPECT_NEAR(top.left, -768.0, 0.001);
    EXPECT_NEAR(bottom.right, 768.0, 0.001);
}

TEST(halves, one_row_belongs_to_the_bottom_half)
{
    channel_context &ctx = set_up();
    ctx.warp.ver_grid.rows = 1;
    still_records(ctx, 31);
    frame_window top{};
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, top, grid_half::top);
    // Nothing computed: the bounds stay at the far edges.
    EXPECT_EQ(top.top, 540.0);
    EXPECT_EQ(top.bottom, -540.0);
    EXPECT_EQ(top.left, 960.0);
    EXPECT_EQ(top.right, -960.0);
    frame_window bottom{};
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, bottom, grid_half::bottom);
    EXPECT_NEAR(bottom.top, -432.0, 0.001);
}

// A still camera maps each point to its own row at output scale: the two
// lens conversions cancel up to float rounding.
TEST(search, still_camera_keeps_each_row)
{
    channel_context &ctx = set_up();
    still_records(ctx, 31);
    frame_window b{};
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, b, grid_half::top);
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, b, grid_half::bottom);
    for (int r = 0; r < 35; ++r)
        for (int c = 0; c < 31; ++c) {
            float ys = static_cast<float>(0.8f * ctx.warp.ver_points[r][c].y);
            EXPECT_NEAR(ctx.warp.ver_points[r][c].src_y, ys, 1e-3)
                << r << "," << c; // float round trip near 700 px
            EXPECT_NEAR(ctx.warp.hor_points[r][c].src_x, 0.8f * ctx.warp.hor_points[r][c].x, 1e-3)
                << r << "," << c;
        }
}

// Records that differ only in yaw give the same candidate row (yaw does not
// move a row), so the choice shows in the provisional column alone.
class tie_rule : public ::testing::TestWithParam<std::pair<double, int>> {};

TEST_P(tie_rule, later_record_wins_within_the_tolerance)
{
    channel_context &ctx = set_up();
    const int r = 20, c = 15;
    const double yaw_of[2] = {0.0, 0.1};
    angle_triple triples[2] = {{yaw_of[0], 0.0, 0.0}, {yaw_of[1], 0.0, 0.0}};
    build_rotation_records(ctx.setup().geometry, triples, 2, ctx.motion.rotation);
    // The point's own source row (still camera), then rows 10 above and
    // 10 + offset below it.
    float row = static_cast<float>(0.8f * ctx.warp.ver_points[r][c].y);
    frame_window b{};
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, b, grid_half::bottom);
    ASSERT_NEAR(ctx.warp.ver_points[r][c].src_y, row, 1e-3);
    double y = ctx.warp.ver_points[r][c].src_y;
    ctx.motion.rotation.records[0].row_y = y - 10.0;
    ctx.motion.rotation.records[1].row_y = y + 10.0 + GetParam().first;
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, b, grid_half::bottom);
    EXPECT_EQ(ctx.warp.ver_points[r][c].src_y, y);
    // A yaw of 0.1 moves the column by about f tan 0.1 = 150 px.
    double column = ctx.warp.hor_points[r][c].src_x;
    int chosen = std::fabs(column - 0.8 * ctx.warp.hor_points[r][c].x) > 50.0 ? 1 : 0;
    EXPECT_EQ(chosen, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(cases, tie_rule,
                         ::testing::Values(std::make_pair(0.0, 1), std::make_pair(0.5e-6, 1),
                                           std::make_pair(2e-6, 0)));

TEST(search, sensor_type_one_uses_the_first_record)
{
    channel_context &ctx = set_up();
    angle_triple triples[3] = {{0.0, 0.05, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    build_rotation_records(ctx.setup().geometry, triples, 3, ctx.motion.rotation);
    writable_setup(ctx).timing.sensor_type = 1;
    frame_window b{};
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, b, grid_half::top);
    // Pitch 0.05 moves the centre row by about f tan 0.05 = 75 px (lens
    // compression near the centre is small), whatever the rows of the others.
    const int r = 17 >> 1, c = 15;
    double own = 0.8 * ctx.warp.ver_points[r][c].y;
    EXPECT_GT(std::fabs(ctx.warp.ver_points[r][c].src_y - own), 50.0);
}

} // namespace
