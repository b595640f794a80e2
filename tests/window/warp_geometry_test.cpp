// What the warper reads, decoded from the published tables, against the
// optics of a camera turned by known angles (equidistant lens r = f theta,
// f = 1500 px, pre-main and main 1920 x 1080, EIS output 1536 x 864).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "channel/frame_loop.h"
#include "channel/warp_param_init.h"
#include "motion/rotation_records.h"
#include "support/cycle_harness.h"
#include "support/test_camera.h"
#include "support/test_setup.h"
#include "window/warp_update.h"

namespace {

constexpr double f = 1500.0;
// One table unit is 1/16 pixel; truncation and the float steps stay well
// inside 1/8 pixel.
constexpr double eighth_px = 0.125;

test_tables tables;

channel_context &set_up()
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat_mc = harness_get_stat_mc(0);
    s.eis_apply_warp = camera_apply_warp(0);
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    return channel_table[0];
}

// Publishes the warp of one frame whose records carry the given angles.
void publish(channel_context &ctx, const std::vector<angle_triple> &triples)
{
    build_rotation_records(ctx.setup().geometry, triples.data(), static_cast<int32_t>(triples.size()),
                           ctx.motion.rotation);
    cycle_harness harness(0, true);
    run_warp_work(warp_inputs_of(ctx), ctx.life, ctx.warp, ctx.window, ctx.output);
    ASSERT_EQ(ctx.output.descriptor.hor_table_info.enable, 1);
    ASSERT_EQ(ctx.output.descriptor.ver_table_info.enable, 1);
}

// The pre-main column (from the optical centre) that the horizontal pass
// reads for horizontal-grid point (r, c): the table's displacement plus the
// plain scaling of the input window onto the main picture.
double source_column(const channel_context &ctx, int r, int c)
{
    const frame_window &in = ctx.window.final_input;
    double h = tables.hor[r * ctx.warp.hor_grid.cols + c] / 16.0;
    return h + ctx.warp.hor_grid.col_pos[c] * in.width / ctx.setup().geometry.main_size.width + in.width / 2 +
           in.left;
}

// The pre-main row that the vertical pass reads for vertical-grid point (r, c).
double source_row(const channel_context &ctx, int r, int c)
{
    const frame_window &in = ctx.window.final_input;
    const int main_h = ctx.setup().geometry.main_size.height;
    double v = tables.ver[r * ctx.warp.ver_grid.cols + c] / 16.0;
    return (v + ctx.warp.ver_grid.row_pos[r]) * in.height / main_h + in.height / 2 + in.top;
}

// The horizontal-grid column of the main picture's centre line.
int centre_column(const channel_context &ctx)
{
    for (int c = 0; c < ctx.warp.hor_grid.cols; ++c)
        if (ctx.warp.hor_grid.col_pos[c] == 0.0)
            return c;
    return -1;
}

// Source column of the centre line at input row y, between the two rows
// of the horizontal grid around it.
double centre_column_at_row(const channel_context &ctx, double y)
{
    const int c = centre_column(ctx);
    for (int r = 0; r + 1 < ctx.warp.hor_grid.rows; ++r) {
        double y0 = ctx.warp.hor_grid.row_pos[r];
        double y1 = ctx.warp.hor_grid.row_pos[r + 1];
        if (y0 <= y && y <= y1) {
            double t = (y - y0) / (y1 - y0);
            return source_column(ctx, r, c) * (1 - t) + source_column(ctx, r + 1, c) * t;
        }
    }
    ADD_FAILURE() << "row " << y << " outside the window";
    return 0.0;
}

TEST(warp_geometry, still_camera_reads_what_the_default_window_reads)
{
    channel_context &ctx = set_up();
    publish(ctx, std::vector<angle_triple>(31, {0.0, 0.0, 0.0}));
    // The default window scales the EIS output window (+-768 by +-432
    // around the optical centre) onto the main picture.
    for (int r = 0; r < ctx.warp.ver_grid.rows; ++r)
        for (int c = 0; c < ctx.warp.ver_grid.cols; ++c)
            EXPECT_NEAR(source_row(ctx, r, c), 0.8 * ctx.warp.ver_grid.row_pos[r], eighth_px)
                << r << "," << c;
    for (int r = 0; r < ctx.warp.hor_grid.rows; ++r)
        for (int c = 0; c < ctx.warp.hor_grid.cols; ++c)
            EXPECT_NEAR(source_column(ctx, r, c), 0.8 * ctx.warp.hor_grid.col_pos[c], eighth_px)
                << r << "," << c;
}

// A camera turned by theta sees the scene point on its axis at the image
// radius f theta.
TEST(warp_geometry, constant_yaw_moves_the_centre_by_f_theta)
{
    for (double theta : {0.02, -0.05}) {
        channel_context &ctx = set_up();
        publish(ctx, std::vector<angle_triple>(31, {theta, 0.0, 0.0}));
        EXPECT_NEAR(std::fabs(centre_column_at_row(ctx, 0.0)), f * std::fabs(theta), eighth_px) << theta;
    }
}

TEST(warp_geometry, constant_pitch_moves_the_centre_row_by_f_phi)
{
    const double phi = 0.03;
    channel_context &ctx = set_up();
    publish(ctx, std::vector<angle_triple>(31, {0.0, phi, 0.0}));
    // Vertical-grid point (17, 15) is main (0, 4), in the output window
    // (0, 3.2): its ray is 3.2 / f off the axis, and the pitch adds phi.
    ASSERT_EQ(ctx.warp.ver_grid.row_pos[17], 4.0);
    ASSERT_EQ(ctx.warp.ver_grid.col_pos[15], 0.0);
    EXPECT_NEAR(std::fabs(source_row(ctx, 17, 15) - 3.2), f * phi, eighth_px);
}

// Rows read one after another: with a constant yaw rate the records' yaw
// grows linearly down the picture, and the centre line's source column with
// it. Off the axis the lens compresses: a ray at image radius |y| has the
// pinhole radius f tan(|y| / f), so a yaw moves the centre line by
// f theta (|y| / f) / tan(|y| / f) on that row.
TEST(warp_geometry, constant_yaw_rate_shears_the_centre_column_linearly)
{
    const int n = 31;
    const double first = -0.002, last = 0.002; // the yaw turned during the readout: 0.004
    std::vector<angle_triple> triples;
    for (int k = 0; k < n; ++k)
        triples.push_back({first + (last - first) * k / (n - 1), 0.0, 0.0});
    channel_context &ctx = set_up();
    publish(ctx, triples);

    // The records span rows -540 to 540; yaw at row y is linear in y. The
    // sign of the column follows the constant-yaw case above.
    auto expected = [&](double y) {
        double theta = first + (last - first) * (y + 540.0) / 1080.0;
        double lens = y == 0.0 ? 1.0 : (std::fabs(y) / f) / std::tan(std::fabs(y) / f);
        return f * theta * lens;
    };
    const double top = ctx.warp.hor_grid.row_pos[0];
    const double bottom = ctx.warp.hor_grid.row_pos[ctx.warp.hor_grid.rows - 1];
    const double sign = centre_column_at_row(ctx, bottom) > centre_column_at_row(ctx, top) ? 1.0 : -1.0;
    for (double y : {top, top / 2, 0.0, bottom / 2, bottom})
        EXPECT_NEAR(centre_column_at_row(ctx, y), sign * expected(y), eighth_px) << "row " << y;
}

} // namespace
