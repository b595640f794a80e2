// Adaptive filter strength: the scale rule for a detected frequency, and the
// per-frame step that writes the three scales when adaptive filtering and
// vibration detection are both on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "channel/channel_context.h"
#include "channel/warp_param_init.h"
#include "motion/filter_strength.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

// A default no direction has, so that a returned default is recognisable.
constexpr uint16_t marker_default = 999;

struct scale_case {
    float f;
    uint16_t scale; // marker_default: the default is kept
};

class scale_rule : public ::testing::TestWithParam<scale_case> {};

TEST_P(scale_rule, scale_for_frequency)
{
    EXPECT_EQ(filter_scale_for_frequency(GetParam().f, marker_default), GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(values, scale_rule,
                         ::testing::Values(
                             // 2 Hz or less (within 1e-6), and anything below, keeps the default.
                             scale_case{0.0f, marker_default}, scale_case{1.0f, marker_default},
                             scale_case{2.0f, marker_default},
                             scale_case{2.0000001f, marker_default}, // rounds to 2.0f
                             scale_case{2.0000009f, marker_default}, // 2 + 9.5e-7
                             scale_case{-5.0f, marker_default},
                             // e^((16 - f) / (0.48 f + 2.3)), truncated
                             scale_case{2.0000012f, 73}, scale_case{2.001f, 73}, scale_case{2.5f, 47},
                             scale_case{3.0f, 32}, scale_case{4.0f, 17}, scale_case{5.0f, 10},
                             scale_case{6.0f, 6}, scale_case{8.0f, 3}, scale_case{8.82f, 3},
                             scale_case{8.83f, 2}, scale_case{10.0f, 2}, scale_case{10.8f, 2},
                             scale_case{10.81f, 1}, scale_case{12.0f, 1}, scale_case{16.0f, 1},
                             scale_case{16.5f, 0}, scale_case{100.0f, 0}, scale_case{1e30f, 0}));

// Frequencies where e^x lies within 5e-5 of an integer, so the rounding of
// each step decides the result.
INSTANTIATE_TEST_SUITE_P(rounding, scale_rule,
                         ::testing::Values(
                             // e^x = 66.0000056: a divisor rounded after 0.48 f, before + 2.3, gives 65
                             scale_case{2.11349154f, 66},
                             // e^x = 71.99997: the separately rounded divisor gives 72
                             scale_case{2.01902175f, 71},
                             // e^x = 67.99999..: the exponential taken in single precision gives 68
                             scale_case{2.08078527f, 67},
                             // e^x = 69.0000025: the quotient taken in double precision gives 68
                             scale_case{2.06490397f, 69}));

// A NaN reaching the conversion to an integer is only reported under
// -fsanitize=float-cast-overflow, which GCC's -fsanitize=undefined leaves out.
TEST(scale_rule_non_finite, no_undefined_conversion)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(filter_scale_for_frequency(std::numeric_limits<float>::quiet_NaN(), 64), 64);
    EXPECT_EQ(filter_scale_for_frequency(-inf, 64), 64);
    // inf / inf leaves NaN; the rule's limit for a growing f is
    // e^(-1 / 0.48) = 0.125, which truncates to 0.
    EXPECT_EQ(filter_scale_for_frequency(inf, 64), 0);
}

// ---- The per-frame step on a channel --------------------------------------

test_tables tables;

class adaptive_filter : public ::testing::Test {
  protected:
    static constexpr uint8_t ch = 2;

    // Set-up filter scales differ from the defaults 128 / 64 / 128, so that
    // a restored default cannot be mistaken for the set-up value.
    channel_context &set_up(bool vibration_detect)
    {
        eis_setup_info s = make_test_setup(ch, tables);
        s.eis_get_stat = camera_get_stat(ch);
        s.eis_apply_warp = camera_apply_warp(ch);
        s.vibration_detect = vibration_detect ? 1 : 0;
        s.filter_scale_pitch = 200;
        s.filter_scale_yaw = 300;
        s.filter_scale_rotate = 400;
        EXPECT_EQ(init_warp_param(ch, s, nullptr, nullptr), 0);
        clear_captured_lines();
        return channel_table[ch];
    }

    static void set_frequencies(channel_context &ctx, float pitch, float yaw, float rotate)
    {
        vibration_frequencies &f = current_frequencies(ctx.vib_readout);
        f.vib_freq[vib_pitch].store(pitch);
        f.vib_freq[vib_yaw].store(yaw);
        f.vib_freq[vib_rotate].store(rotate);
    }

    static int step_lines()
    {
        int n = 0;
        for (const log_line &line : captured_lines())
            n += line.function == "smart_inter_param_by_freq";
        return n;
    }
};

struct gate_case {
    uint16_t filter_flags;
    bool vibration_detect;
    bool runs;
};

class adaptive_filter_gate : public adaptive_filter, public ::testing::WithParamInterface<gate_case> {};

TEST_P(adaptive_filter_gate, runs_only_with_both_switches_on)
{
    channel_context &ctx = set_up(GetParam().vibration_detect);
    ctx.frame.tuning.filter_flags = GetParam().filter_flags;
    set_frequencies(ctx, 5.0f, 5.0f, 5.0f);
    smart_inter_param_by_freq(ctx.setup().gyro.vib_config, current_frequencies(ctx.vib_readout),
                              ctx.setup().channel, ctx.frame.tuning);
    if (GetParam().runs) {
        EXPECT_EQ(ctx.frame.tuning.filter_scale_pitch, 10);
        EXPECT_EQ(ctx.frame.tuning.filter_scale_yaw, 10);
        EXPECT_EQ(ctx.frame.tuning.filter_scale_rotate, 10);
        EXPECT_EQ(step_lines(), 1);
    } else {
        EXPECT_EQ(ctx.frame.tuning.filter_scale_pitch, 200);
        EXPECT_EQ(ctx.frame.tuning.filter_scale_yaw, 300);
        EXPECT_EQ(ctx.frame.tuning.filter_scale_rotate, 400);
        EXPECT_TRUE(captured_lines().empty());
    }
    EXPECT_EQ(ctx.frame.tuning.filter_flags, GetParam().filter_flags);
}

INSTANTIATE_TEST_SUITE_P(cases, adaptive_filter_gate,
                         ::testing::Values(gate_case{0, false, false}, gate_case{0, true, false},
                                           gate_case{0xFFFF & ~EIS_FILTER_ADAPTIVE, true, false},
                                           gate_case{EIS_FILTER_ADAPTIVE, false, false},
                                           gate_case{0xFFFF, false, false},
                                           gate_case{EIS_FILTER_ADAPTIVE, true, true},
                                           gate_case{0xFFFF, true, true}));

struct step_case {
    float pitch, yaw, rotate; // detected frequencies
    uint16_t scale_pitch, scale_yaw, scale_rotate;
    const char *line;
};

class adaptive_filter_step : public adaptive_filter, public ::testing::WithParamInterface<step_case> {};

TEST_P(adaptive_filter_step, writes_the_three_scales_and_logs_them)
{
    const step_case &c = GetParam();
    channel_context &ctx = set_up(true);
    ctx.frame.tuning.filter_flags = EIS_FILTER_ADAPTIVE;
    set_frequencies(ctx, c.pitch, c.yaw, c.rotate);
    smart_inter_param_by_freq(ctx.setup().gyro.vib_config, current_frequencies(ctx.vib_readout),
                              ctx.setup().channel, ctx.frame.tuning);
    EXPECT_EQ(ctx.frame.tuning.filter_scale_pitch, c.scale_pitch);
    EXPECT_EQ(ctx.frame.tuning.filter_scale_yaw, c.scale_yaw);
    EXPECT_EQ(ctx.frame.tuning.filter_scale_rotate, c.scale_rotate);
    EXPECT_TRUE(captured(log_level::debug, "smart_inter_param_by_freq", c.line)) << c.line;
    EXPECT_EQ(step_lines(), 1);
    // The frequencies are read, not consumed.
    EXPECT_EQ(vib_frequency(current_frequencies(ctx.vib_readout), vib_pitch), c.pitch);
    EXPECT_EQ(vib_frequency(current_frequencies(ctx.vib_readout), vib_rotate), c.rotate);
}

INSTANTIATE_TEST_SUITE_P(
    cases, adaptive_filter_step,
    ::testing::Values(
        // No vibration anywhere: the fixed defaults, not the set-up's 200 / 300 / 400.
        step_case{0.0f, 0.0f, 0.0f, 128, 64, 128,
                  "Channel 2: freq: P: 0.000000, Y: 0.000000, R: 0.000000, filter_scale_pitch: 128, "
                  "filter_scale_yaw: 64, filter_scale_rotate: 128\n"},
        step_case{5.0f, 0.0f, 2.5f, 10, 64, 47,
                  "Channel 2: freq: P: 5.000000, Y: 0.000000, R: 2.500000, filter_scale_pitch: 10, "
                  "filter_scale_yaw: 64, filter_scale_rotate: 47\n"},
        step_case{2.0f, 3.0f, 16.0f, 128, 32, 1,
                  "Channel 2: freq: P: 2.000000, Y: 3.000000, R: 16.000000, filter_scale_pitch: 128, "
                  "filter_scale_yaw: 32, filter_scale_rotate: 1\n"},
        step_case{16.5f, 12.0f, 2.001f, 0, 1, 73,
                  "Channel 2: freq: P: 16.500000, Y: 12.000000, R: 2.001000, filter_scale_pitch: 0, "
                  "filter_scale_yaw: 1, filter_scale_rotate: 73\n"}));

} // namespace
