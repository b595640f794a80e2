// Bias-corrected integration of the gyro rates into angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "channel/warp_param_init.h"
#include "motion/gyro_integration.h"
#include "support/cycle_harness.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

test_tables tables;

channel_context &set_up_channel(unsigned ch = 0)
{
    eis_setup_info s = make_test_setup(static_cast<uint8_t>(ch), tables);
    s.eis_get_stat_mc = harness_get_stat_mc(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    s.gyro_shift.gyro_x = 3;
    s.gyro_shift.gyro_y = -7;
    s.gyro_shift.gyro_z = 11;
    EXPECT_EQ(init_warp_param(ch, s, nullptr, nullptr), 0);
    return channel_table[ch];
}

void fill_samples(channel_context &ctx, int count, int16_t x, int16_t y, int16_t z)
{
    ctx.frame.sample_count = static_cast<uint16_t>(count);
    for (int i = 0; i < count; ++i) {
        ctx.frame.stat.samples[i] = eis_gyro_sample{};
        ctx.frame.stat.samples[i].gyro_x = x;
        ctx.frame.stat.samples[i].gyro_y = y;
        ctx.frame.stat.samples[i].gyro_z = z;
    }
}

// A constant reading of shift + c from rest: the first increment is
// (c - c/N)/D, each later one shrinks by (N - 1)/N, the sum tends to
// c (N - 1)/D.
TEST(integration, constant_reading_decays_towards_its_limit)
{
    channel_context &ctx = set_up_channel();
    const double c = 200.0;
    fill_samples(ctx, 1, 3, static_cast<int16_t>(-7 + 200), 11);
    integration_params p = take_integration_params(ctx.frame.tuning, ctx.setup().geometry.gyro_scale);
    const double d = static_cast<float>(p.gyro_scale);
    const double n = p.filter_scale_pitch; // 128 by default
    integrate_samples(ctx.frame, p, ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
    EXPECT_NEAR(ctx.motion.integrator.pitch_angle, (c - c / n) / d, 1e-15);

    fill_samples(ctx, 56, 3, static_cast<int16_t>(-7 + 200), 11);
    for (int frame = 0; frame < 200; ++frame)
        integrate_samples(ctx.frame, p, ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
    // 11201 samples: (N-1)/N to that power is below 1e-38.
    EXPECT_NEAR(ctx.motion.integrator.pitch_angle, c * (n - 1) / d, 1e-12);
    EXPECT_NEAR(ctx.motion.integrator.pitch_bias, c, 1e-9);
    // The other axes read exactly their shifts: nothing moves.
    EXPECT_EQ(ctx.motion.integrator.yaw_angle, 0.0);
    EXPECT_EQ(ctx.motion.integrator.rotate_angle, 0.0);
    EXPECT_EQ(ctx.motion.samples.sample_angles[55].pitch, ctx.motion.integrator.pitch_angle);
}

struct scale_case {
    const char *name;
    uint16_t filter_scale;
    double bias_after; // after one reading of shift + 500
    double angle_after;
};

class filter_scale_edges : public ::testing::TestWithParam<scale_case> {};

TEST_P(filter_scale_edges, angle_and_bias)
{
    const scale_case &c = GetParam();
    double bias = 0.0;
    double angle = 0.0;
    for (int i = 0; i < 3; ++i)
        integrate_axis(bias, angle, 510, 10, c.filter_scale, 1000.0);
    EXPECT_EQ(bias, c.bias_after);
    EXPECT_EQ(angle, c.angle_after);
}

INSTANTIATE_TEST_SUITE_P(cases, filter_scale_edges,
                         ::testing::Values(
                             // N = 1: the bias is the reading, nothing is integrated.
                             scale_case{"scale_one", 1, 500.0, 0.0},
                             // N = 0: no finite bias, so the axis starts over at every sample.
                             scale_case{"scale_zero", 0, 0.0, 0.0}),
                         [](const ::testing::TestParamInfo<scale_case> &p) { return p.param.name; });

TEST(integration, zero_gyro_scale_resets_the_axis)
{
    double bias = 5.0;
    double angle = 0.3;
    integrate_axis(bias, angle, 510, 10, 64, 0.0);
    EXPECT_EQ(bias, 0.0);
    EXPECT_EQ(angle, 0.0);
}

double written_pitch = 0.0;
int pitch_calls = 0;
int32_t pitch_callback(double *angle, const eis_gyro_sample *sample)
{
    *angle = written_pitch + sample->gyro_y;
    ++pitch_calls;
    return 0;
}

TEST(integration, callback_replaces_one_axis)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat = camera_get_stat(0);
    s.eis_apply_warp = camera_apply_warp(0);
    s.pitch_integrator = pitch_callback;
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    channel_context &ctx = channel_table[0];
    fill_samples(ctx, 4, 100, 200, 300);
    written_pitch = 0.25;
    pitch_calls = 0;
    integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.setup().geometry.gyro_scale),
                      ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
    EXPECT_EQ(pitch_calls, 4);
    EXPECT_EQ(ctx.motion.integrator.pitch_angle, 200.25);
    EXPECT_EQ(ctx.motion.integrator.pitch_bias, 0.0);
    EXPECT_NE(ctx.motion.integrator.yaw_angle, 0.0);
    EXPECT_NE(ctx.motion.integrator.rotate_angle, 0.0);
}

TEST(integration, empty_frame_changes_nothing)
{
    channel_context &ctx = set_up_channel();
    fill_samples(ctx, 10, 50, 60, 70);
    integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.setup().geometry.gyro_scale),
                      ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
    integrator_state before = ctx.motion.integrator;
    ctx.frame.sample_count = 0;
    integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.setup().geometry.gyro_scale),
                      ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
    EXPECT_EQ(std::memcmp(&before, &ctx.motion.integrator, sizeof before), 0);
}

// The scales of a frame are those before its fetch: a tuning block that
// the fetch returns applies from the next frame.
TEST(integration, filter_scale_from_the_exchange_applies_next_frame)
{
    channel_context &ctx = set_up_channel();
    cycle_harness harness(0);
    auto frame = [](eis_stat_record &stat, eis_stat_control &control) {
        control.tuning.filter_scale_yaw = 1; // from now on yaw does not move
        stat.sample_count = 10;
        for (int i = 0; i < 10; ++i) {
            stat.samples[i] = eis_gyro_sample{};
            stat.samples[i].gyro_z = 11 + 400;
        }
        return true;
    };
    harness.run(frame);
    double after_first = ctx.motion.integrator.yaw_angle;
    EXPECT_GT(after_first, 0.0); // integrated with the set-up's 64
    EXPECT_EQ(ctx.frame.tuning.filter_scale_yaw, 1);
    harness.run(frame);
    EXPECT_EQ(ctx.motion.integrator.yaw_angle, after_first);
}

} // namespace
