// Found by fuzz/frame_fuzz: a frame period that is zero or tiny against the
// blanking (an infinite vin_frame_rate, or vin_frame_rate and vin_vblank both
// near 1e156 in the fuzzer's input, sensor type 2, one record of 56 samples)
// makes the rolling-shutter sample selection compute an infinite sample
// index, and sample_index() converts fmod(inf, 256), a NaN, to uint8. The
// set-up accepts such records, so a frame must still list only samples it
// has, without undefined behaviour: the sanitizer suite fails on the
// conversion, the plain build only checks the counts.
//
// Set-up now refuses such timing; the frame code keeps its guard, and the
// test gives a set-up channel that timing directly, as set-up derived it.
#include <gtest/gtest.h>

#include <cmath>

#include "channel/channel_context.h"
#include "channel/frame_loop.h"
#include "motion/sample_selection.h"
#include "support/test_setup.h"

namespace {

int32_t no_stat(eis_stat_record *, double *)
{
    return -1;
}
int32_t no_warp(warp_descriptor *)
{
    return 0;
}

struct timing_case {
    const char *name;
    uint8_t sensor_type;
    double frame_rate; // Hz
    double vblank;     // ms
    double exposure;   // ms, as the statistics record delivers it
};

class infinite_frame_timing : public ::testing::TestWithParam<timing_case> {};

TEST_P(infinite_frame_timing, lists_only_samples_of_the_frame)
{
    const timing_case &c = GetParam();
    test_tables tables;
    eis_setup_info s = make_test_setup(0, tables);
    s.sensor_type = c.sensor_type;
    s.eis_get_stat = no_stat;
    s.eis_apply_warp = no_warp;
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    channel_context &ctx = channel_table[0];
    frame_timing &t = writable_setup(ctx).timing;
    t.frame_period_ms = 1000.0 / c.frame_rate;
    t.vblank_ms = c.vblank;
    t.row_time_ms = (t.frame_period_ms - t.vblank_ms) / t.vin_height;

    // Two frames of 33 samples, as the frame loop hands them over: the second
    // also has a previous frame to list from.
    for (int frame = 0; frame < 2; ++frame) {
        ctx.frame.sample_count = 33;
        ctx.frame.frame_time_ms = c.exposure;
        is_eis_data_ready(ctx.setup().timing, ctx.setup().geometry, ctx.frame, ctx.setup().channel,
                          ctx.motion);
        EXPECT_GE(ctx.motion.samples.selected_count, 0);
        EXPECT_LE(ctx.motion.samples.selected_count, 2 * 33);
        EXPECT_EQ(ctx.motion.rotation.count, ctx.motion.samples.selected_count);
    }
}

const timing_case cases[] = {
    {"type0_exposure_in_blanking_infinite_rate", 0, INFINITY, 3.0, 1.0},
    {"type0_exposure_in_blanking_overflowing_quotient", 0, 1e300, 1e300, 1.0},
    {"type1_infinite_rate", 1, INFINITY, 3.0, 1.0},
    {"type2_infinite_rate", 2, INFINITY, 3.0, 1.0},
};

INSTANTIATE_TEST_SUITE_P(fuzz_regression, infinite_frame_timing, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<timing_case> &p) { return p.param.name; });

} // namespace
