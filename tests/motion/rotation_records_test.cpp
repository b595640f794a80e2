// Rotation records from the listed triples, their smoothing against the
// channel's average path, and the two log lines.
#include <gtest/gtest.h>

#include <cmath>

#include "channel/channel_context.h"
#include "channel/frame_loop.h"
#include "motion/angle_smoothing.h"
#include "motion/rotation_records.h"
#include "support/log_capture.h"

namespace {

// Checks how a frame's listed angle triples become rotation records and how the channel's recent
// path is then subtracted from them. build_rotation_records fills the records from the geometry
// and the triples; update_angle_param then feeds record 0 to the smoothing rings, changes the
// records in place and logs record 0. The tests share one static context, which this helper wipes
// and configures again on each call, so a reference from an earlier call sees the new state. A
// test that runs several frames must rebuild the records before each update, or the rings would be
// fed angles that are already smoothed.
channel_context &context_with_premain(double top, double height)
{
    static channel_context ctx;
    wipe_channel(ctx);
    channel_setup &setup = writable_setup(ctx);
    setup.channel = 2;
    setup.geometry.premain_size.top = top;
    setup.geometry.premain_height = height;
    return ctx;
}

TEST(records, rows_spread_from_top_to_bottom_edge)
{
    channel_context &ctx = context_with_premain(-541.0, 1080.0);
    angle_triple triples[31];
    for (int k = 0; k < 31; ++k)
        triples[k] = {0.01 * k, -0.02 * k, 0.03 * k};

    struct {
        int count;
        // Rows are height / (count - 1) apart, so two records land on -541 and -541 + 1080 = 539.
        // A single record has no spacing to derive and stays on the top edge.
        double last_row;
    } cases[] = {{1, -541.0}, {2, 539.0}, {31, 539.0}};
    for (auto c : cases) {
        build_rotation_records(ctx.setup().geometry, triples, c.count, ctx.motion.rotation);
        EXPECT_EQ(ctx.motion.rotation.count, c.count);
        EXPECT_EQ(ctx.motion.rotation.records[0].row_y, -541.0);
        EXPECT_EQ(ctx.motion.rotation.records[c.count - 1].row_y, c.last_row) << c.count;
    }
    // 1080 / 30 = 36 rows apart.
    EXPECT_EQ(ctx.motion.rotation.records[10].row_y, -541.0 + 360.0);

    build_rotation_records(ctx.setup().geometry, triples, 0, ctx.motion.rotation);
    EXPECT_EQ(ctx.motion.rotation.count, 0);
}

TEST(records, single_precision_trigonometry_and_negated_rotate)
{
    channel_context &ctx = context_with_premain(-540.0, 1080.0);
    angle_triple triple = {0.2, -0.1, 0.05};
    build_rotation_records(ctx.setup().geometry, &triple, 1, ctx.motion.rotation);
    const rotation_record &r = ctx.motion.rotation.records[0];
    // The angle itself keeps its double value; only the argument of the trigonometric calls is
    // narrowed to float.
    EXPECT_EQ(r.yaw, 0.2);
    EXPECT_EQ(r.yaw_tan, static_cast<double>(std::tan(0.2f)));
    EXPECT_EQ(r.yaw_sin, static_cast<double>(std::sin(0.2f)));
    EXPECT_EQ(r.pitch_cos, static_cast<double>(std::cos(-0.1f)));
    // The sign is flipped before the sine and tangent are taken, so those fields match the stored
    // angle and not the listed one.
    EXPECT_EQ(r.rotate, -0.05);
    EXPECT_EQ(r.rotate_sin, static_cast<double>(std::sin(-0.05f)));
    EXPECT_EQ(r.rotate_tan, static_cast<double>(std::tan(-0.05f)));
}

TEST(records, log_lines_show_record_zero_every_frame)
{
    channel_context &ctx = context_with_premain(-540.0, 1080.0);
    angle_triple triple = {0.5, 0.25, -0.125};
    build_rotation_records(ctx.setup().geometry, &triple, 1, ctx.motion.rotation);
    clear_captured_lines();
    update_angle_param(ctx.frame.tuning, ctx.setup().channel, ctx.motion.smoothing, ctx.motion.rotation);
    EXPECT_TRUE(captured(log_level::debug, "update_angle_param",
                         "Channel 2: angle (radain): yaw 0.500000, pitch 0.250000, rotate 0.125000\n"));
    // The last digits depend on the pi used: 0.5 rad is 28.647890 degrees with the exact value,
    // while the expected 28.647891 needs one that is slightly smaller.
    EXPECT_TRUE(captured(log_level::debug, "update_angle_param",
                         "Channel 2: angle (degree): yaw 28.647891, pitch 14.323946, rotate 7.161973\n"));
    // Nothing smoothed with a window of 0: the rings stay empty.
    EXPECT_EQ(ctx.motion.smoothing.yaw[0], 0.0);
    EXPECT_EQ(ctx.motion.smoothing.index, 0);
    EXPECT_EQ(ctx.motion.rotation.records[0].yaw, 0.5);
}

class smoothing : public ::testing::Test {
  protected:
    // Unit gains and a steepness of 16 in all directions leave the window as the only variable. A
    // factor is then 1 / (1 + e^(16 (m - 2))) for a ring mean m.
    eis_tuning_block tuning(uint8_t window)
    {
        eis_tuning_block t{};
        t.smooth_window = window;
        t.pitch_smooth_gain = t.yaw_smooth_gain = t.rotate_smooth_gain = 1.0f;
        t.pitch_smooth_steepness = t.yaw_smooth_steepness = t.rotate_smooth_steepness = 16;
        return t;
    }
};

TEST_F(smoothing, first_frame_subtracts_a_quarter_of_record_zero)
{
    channel_context &ctx = context_with_premain(-540.0, 1080.0);
    // The pitch differs from row to row, which shows that every row loses the same amount, taken
    // from record 0, and not a share of its own angle.
    angle_triple triples[3] = {{0.1, 0.2, 0.0}, {0.1, 0.3, 0.0}, {0.1, 0.4, 0.0}};
    build_rotation_records(ctx.setup().geometry, triples, 3, ctx.motion.rotation);
    ctx.frame.tuning = tuning(4);
    update_angle_param(ctx.frame.tuning, ctx.setup().channel, ctx.motion.smoothing, ctx.motion.rotation);

    const smoothing_rings &state = ctx.motion.smoothing;
    // The ring takes the angle as it was before smoothing. The three unwritten slots count as
    // zeros, so the mean is 0.2 / 4 = 0.05.
    EXPECT_EQ(state.pitch[0], 0.2);
    EXPECT_EQ(state.pitch[1], 0.0);
    EXPECT_EQ(state.index, 1);
    // m = 0.05; factor 1 / (1 + e^(16 (0.05 - 2))) = 1 / (1 + e^-31.2).
    const double factor = 1.0 / (1.0 + std::exp(-31.2));
    // The exact comparison needs fma, which rounds once; a separate product and subtraction could
    // differ in the last bit.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ctx.motion.rotation.records[k].pitch, std::fma(-0.05, factor, triples[k].pitch)) << k;
    // The trigonometric fields describe the smoothed angles, as the tables
    // read both (tangent rounded from double, as the library takes it).
    const rotation_record &r0 = ctx.motion.rotation.records[0];
    EXPECT_EQ(r0.pitch_tan, static_cast<double>(static_cast<float>(
                                std::tan(static_cast<double>(static_cast<float>(r0.pitch))))));
    EXPECT_EQ(r0.pitch_sin, static_cast<double>(std::sin(static_cast<float>(r0.pitch))));
    EXPECT_NE(r0.pitch_tan, static_cast<double>(static_cast<float>(std::tan(0.2))));
}

TEST_F(smoothing, constant_path_is_removed_after_a_window_of_frames)
{
    channel_context &ctx = context_with_premain(-540.0, 1080.0);
    ctx.frame.tuning = tuning(8);
    angle_triple triple = {0.3, -0.2, 0.1};
    // Eight frames fill all eight slots. After the first, the yaw mean is only 0.3 / 8 = 0.0375;
    // after the last it is 0.3.
    for (int frame = 0; frame < 8; ++frame) {
        build_rotation_records(ctx.setup().geometry, &triple, 1, ctx.motion.rotation);
        update_angle_param(ctx.frame.tuning, ctx.setup().channel, ctx.motion.smoothing, ctx.motion.rotation);
    }
    // m = c and the factor is 1 - 1e-14 or so: the record ends near 0.
    EXPECT_NEAR(ctx.motion.rotation.records[0].yaw, 0.0, 1e-12);
    EXPECT_NEAR(ctx.motion.rotation.records[0].pitch, 0.0, 1e-12);
    EXPECT_NEAR(ctx.motion.rotation.records[0].rotate, 0.0, 1e-12);
}

TEST_F(smoothing, frame_without_records_still_feeds_the_ring)
{
    channel_context &ctx = context_with_premain(-540.0, 1080.0);
    angle_triple triple = {0.3, 0.0, 0.0};
    build_rotation_records(ctx.setup().geometry, &triple, 1, ctx.motion.rotation);
    // A count of 0 leaves the old record contents in place, and the ring is fed from record 0
    // without regard to the count.
    build_rotation_records(ctx.setup().geometry, &triple, 0, ctx.motion.rotation); // record 0 keeps 0.3
    ctx.frame.tuning = tuning(2);
    update_angle_param(ctx.frame.tuning, ctx.setup().channel, ctx.motion.smoothing, ctx.motion.rotation);
    const smoothing_rings &state = ctx.motion.smoothing;
    EXPECT_EQ(state.yaw[0], 0.3);
    EXPECT_EQ(ctx.motion.rotation.records[0].yaw, 0.3); // no record of this frame is changed
}

// A window larger than the one the rings first served reads slots that
// were never written (zeros), never past the ring; a smaller one is served
// by its first slots.
TEST_F(smoothing, window_changes_stay_inside_the_rings)
{
    channel_context &ctx = context_with_premain(-540.0, 1080.0);
    angle_triple triple = {0.0, 0.8, 0.0};
    ctx.frame.tuning = tuning(2);
    // With a window of 2 the writes go to slots 0, 1 and 0 again, leaving the index at 1. The next
    // frame therefore writes slot 1 and moves on to 2.
    for (int frame = 0; frame < 3; ++frame) {
        build_rotation_records(ctx.setup().geometry, &triple, 1, ctx.motion.rotation);
        update_angle_param(ctx.frame.tuning, ctx.setup().channel, ctx.motion.smoothing, ctx.motion.rotation);
    }
    ctx.frame.tuning = tuning(255);
    build_rotation_records(ctx.setup().geometry, &triple, 1, ctx.motion.rotation);
    update_angle_param(ctx.frame.tuning, ctx.setup().channel, ctx.motion.smoothing, ctx.motion.rotation);
    const smoothing_rings &state = ctx.motion.smoothing;
    EXPECT_EQ(state.index, 2);
    // Slots 0 and 1 hold 0.8: m = 1.6 / 255.
    double m = 1.6 / 255;
    EXPECT_NEAR(ctx.motion.rotation.records[0].pitch, 0.8 - m / (1.0 + std::exp(16 * (m - 2.0))), 1e-15);

    // The index is still 2, outside the new window of 1. The write comes before the wrap, so slot
    // 2 is filled once more before the index returns to 0.
    ctx.frame.tuning = tuning(1);
    build_rotation_records(ctx.setup().geometry, &triple, 1, ctx.motion.rotation);
    update_angle_param(ctx.frame.tuning, ctx.setup().channel, ctx.motion.smoothing,
                       ctx.motion.rotation); // writes slot 2, then wraps to 0
    EXPECT_EQ(state.pitch[2], 0.8);
    EXPECT_EQ(state.index, 0);
}

TEST(smoothing_factor, logistic_weight)
{
    // At a mean of 2 the exponent is 0 and the weight is one half. At 1.8 it is 1 / (1 + e^-3.2) =
    // 0.961, and at 2.5 it is 1 / (1 + e^8) = 0.0003, so large means are hardly subtracted.
    EXPECT_DOUBLE_EQ(smoothing_factor(2.0, 16), 0.5);
    EXPECT_NEAR(smoothing_factor(1.8, 16), 0.96, 0.001);
    EXPECT_LT(smoothing_factor(2.5, 16), 0.001);
}

} // namespace
