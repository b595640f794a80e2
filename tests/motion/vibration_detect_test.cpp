// Vibration detector: the dead band and the zero report of a still camera,
// the estimate at each sign change of the rate with its three acceptance
// tests (frequency, swing of the angle, same-side run), the inputs of each
// direction, the frequency query, the gravity axis check of set-up, and the
// detector fed by the gyro integration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "channel/channel_context.h"
#include "channel/warp_param_init.h"
#include "motion/gyro_integration.h"
#include "motion/vibration_detect.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// Gyro sensitivity of every record here, counts per degree per second. The
// dead band edge of 0.01 rad/s is 9.4 counts: 9 counts are still, 10 move.
constexpr double lsb = 16.4;

// Rate of a reading in rad/s as the detector converts it.
double rate_of(double counts)
{
    return counts * 3.141592502593994 / 180.0 / static_cast<float>(lsb);
}

eis_setup_info detector_record()
{
    eis_setup_info s;
    std::memset(&s, 0, sizeof s);
    s.gyro_lsb = lsb;
    s.gyro_sample_rate = 1000;
    s.vibration_detect = 1;
    return s;
}

std::string accepted_line(const char *direction, const char *frequency)
{
    return std::string("****** ") + direction + " frequency: " + frequency + "********** \n";
}
std::string zero_line(const char *direction)
{
    return std::string("****** ") + direction + " frequency: zero ********** \n";
}

// Debug lines of the detector whose text starts with "****** <direction>
// frequency: " and is not a zero report, i.e. accepted estimates.
int accepted_lines(const char *direction)
{
    const std::string head = std::string("****** ") + direction + " frequency: ";
    int n = 0;
    for (const log_line &line : captured_lines(log_level::debug))
        if (line.function == "get_dir_vib_freq" && line.text.compare(0, head.size(), head) == 0 &&
            line.text != zero_line(direction))
            ++n;
    return n;
}

// A detector built from a setup record the way set-up builds it.
struct detector {
    vibration_config config{};
    sensor_calibration calibration{};
    vibration_state state{};
    vibration_frequencies frequencies{};

    explicit detector(const eis_setup_info &s) { init_vibration_detector(config, calibration, state, s); }

    // Readings are given per direction (pitch, yaw, rotate) relative to the
    // record's shift; they land in gyro_y, gyro_z and gyro_x.
    void feed(uint32_t counter, int pitch, int yaw, int rotate, const angle_triple &angles)
    {
        eis_gyro_sample g{};
        g.counter = counter;
        g.gyro_y = static_cast<int16_t>(calibration.gyro_shift.gyro_y + pitch);
        g.gyro_z = static_cast<int16_t>(calibration.gyro_shift.gyro_z + yaw);
        g.gyro_x = static_cast<int16_t>(calibration.gyro_shift.gyro_x + rotate);
        detect_vibration(config, calibration, state, frequencies, g, angles);
    }

    float freq(vib_direction d) const { return vib_frequency(frequencies, d); }
};

// Square-wave rate: +amplitude in the first half period, then alternating,
// so the sign changes at every multiple of half.
int square(uint32_t n, uint32_t half, int amplitude)
{
    return (n / half) % 2 == 0 ? amplitude : -amplitude;
}
// The angle of a square-wave rate peaks where the rate turns: on the side
// opposite to the new rate. Only its value at the sign changes matters.
double swing_angle(uint32_t n, uint32_t half, double size)
{
    return square(n, half, 1) > 0 ? -size : size;
}

// Sinusoidal rate of frequency hz at 1000 samples/s and the angle it
// integrates to without offset, -A/(2 pi f) cos(2 pi f t).
struct sine {
    double hz;
    double counts; // rate amplitude
    int rate(uint32_t n) const
    {
        return static_cast<int>(std::lround(counts * std::sin(2 * pi * hz * n / 1000.0)));
    }
    double amplitude() const { return rate_of(counts) / (2 * pi * hz); }
    double angle(uint32_t n) const { return -amplitude() * std::cos(2 * pi * hz * n / 1000.0); }
};

class vibration : public ::testing::Test {
  protected:
    void SetUp() override { clear_captured_lines(); }
};

// ---- A still camera -------------------------------------------------------

struct still_case {
    uint32_t samples;
    int zero_reports; // per direction
};

class vibration_rest : public vibration, public ::testing::WithParamInterface<still_case> {};

// Readings within 9 counts of the shift (shifts nonzero) are all still.
TEST_P(vibration_rest, zero_report_after_every_161_still_samples)
{
    eis_setup_info s = detector_record();
    s.gyro_shift.gyro_x = 300;
    s.gyro_shift.gyro_y = -100;
    s.gyro_shift.gyro_z = 7;
    detector det(s);
    const int wobble[] = {0, 9, -9, 4};
    for (uint32_t n = 0; n < GetParam().samples; ++n) {
        int r = wobble[n % 4];
        det.feed(n, r, -r, r, {0.1, -0.1, 0.1});
    }
    for (const char *name : {"pitch", "yaw", "rotate"})
        EXPECT_EQ(count_captured(zero_line(name)), GetParam().zero_reports) << name;
    if (GetParam().zero_reports > 0) {
        EXPECT_TRUE(captured(log_level::debug, "get_dir_vib_freq", zero_line("pitch")));
    }
    for (int d = 0; d < vib_direction_count; ++d) {
        EXPECT_EQ(det.state.still_samples[d], GetParam().samples % 161) << d;
        EXPECT_EQ(det.state.rate_sign[d], 0) << d;
        EXPECT_EQ(det.freq(static_cast<vib_direction>(d)), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, vibration_rest,
                         ::testing::Values(still_case{160, 0}, still_case{161, 1}, still_case{321, 1},
                                           still_case{322, 2}, still_case{1610, 10}));

// 100 still samples, then a square wave turning every 100 samples: the
// ninth turn, at 1000, gives 500 x 9 / 1000 = 4.5 Hz. The still count starts
// over there, so only the 161st still sample after it reports zero.
TEST_F(vibration, still_period_after_an_accepted_estimate_reports_zero)
{
    detector det(detector_record());
    uint32_t n = 0;
    for (; n < 100; ++n)
        det.feed(n, 0, 0, 0, {0, 0, 0});
    for (; n <= 1000; ++n)
        det.feed(n, square(n - 100, 100, 200), 0, 0, {0, swing_angle(n - 100, 100, 0.03), 0});
    ASSERT_EQ(det.freq(vib_pitch), 4.5f);
    for (int k = 0; k < 160; ++k, ++n)
        det.feed(n, 0, 0, 0, {0, 0, 0});
    EXPECT_EQ(det.freq(vib_pitch), 4.5f);
    EXPECT_EQ(count_captured(zero_line("pitch")), 0);
    det.feed(n, 0, 0, 0, {0, 0, 0});
    EXPECT_EQ(det.freq(vib_pitch), 0.0f);
    EXPECT_EQ(count_captured(zero_line("pitch")), 1);
    EXPECT_EQ(det.state.rate_sign[vib_pitch], -1); // kept through the dead band
}

// ---- Dead band ------------------------------------------------------------

struct band_case {
    double rate; // rad/s
    int8_t sign; // 0: in the dead band
};

class vibration_dead_band : public vibration, public ::testing::WithParamInterface<band_case> {};

// One count is made worth the wanted rate through the gyro sensitivity. The
// sensitivity goes through single precision, which moves the rate by about
// 6e-10 rad/s, far inside the 1e-7 margins of the cases near the edge.
TEST_P(vibration_dead_band, edge_is_0_01_with_tolerance)
{
    const double w = GetParam().rate;
    eis_setup_info s = detector_record();
    s.gyro_lsb = 3.141592502593994 / 180.0 / std::fabs(w);
    detector det(s);
    det.feed(1, w > 0 ? 1 : -1, 0, 0, {0, 0, 0});
    EXPECT_EQ(det.state.rate_sign[vib_pitch], GetParam().sign);
    EXPECT_EQ(det.state.still_samples[vib_pitch], GetParam().sign == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(cases, vibration_dead_band,
                         ::testing::Values(band_case{0.01, 0}, band_case{-0.01, 0}, band_case{0.0100009, 0},
                                           band_case{-0.0100009, 0}, band_case{0.0100011, 1},
                                           band_case{-0.0100011, -1}, band_case{0.5, 1},
                                           band_case{-0.5, -1}));

// ---- Estimates ------------------------------------------------------------

// 5 Hz at 1000 samples/s: the rate turns at samples 100 m, the first sample
// outside the dead band is 100 m + 1 (31 counts of 1000). The ninth turn, at
// 901, exceeds the threshold 8: f = 500 x 9 / 901. The next nine turns end
// at 1801, 900 samples after the report: exactly 5 Hz.
TEST_F(vibration, sinusoid_5hz_is_accepted_at_the_ninth_sign_change)
{
    const sine wave{5.0, 1000.0};
    ASSERT_GT(wave.amplitude(), 0.03); // well beyond the 0.006 rad level
    detector det(detector_record());
    for (uint32_t n = 0; n <= 900; ++n)
        det.feed(n, wave.rate(n), 0, 0, {0, wave.angle(n), 0});
    EXPECT_EQ(det.freq(vib_pitch), 0.0f);
    EXPECT_EQ(det.state.crossings[vib_pitch], 8u);

    det.feed(901, wave.rate(901), 0, 0, {0, wave.angle(901), 0});
    EXPECT_EQ(det.freq(vib_pitch), 4500.0f / 901.0f);
    EXPECT_TRUE(captured(log_level::debug, "get_dir_vib_freq", accepted_line("pitch", "4.994451")));
    EXPECT_EQ(det.state.report_counter[vib_pitch], 901u);
    EXPECT_EQ(det.state.crossings[vib_pitch], 0u);
    EXPECT_EQ(det.state.angle_sign[vib_pitch], 1);

    for (uint32_t n = 902; n < 2000; ++n)
        det.feed(n, wave.rate(n), 0, 0, {0, wave.angle(n), 0});
    EXPECT_EQ(det.freq(vib_pitch), 5.0f);
    EXPECT_TRUE(captured(log_level::debug, "get_dir_vib_freq", accepted_line("pitch", "5.000000")));
    EXPECT_EQ(accepted_lines("pitch"), 2);
    EXPECT_EQ(det.state.report_counter[vib_pitch], 1801u);
}

// After an accepted 4.99 Hz the swing shrinks to 0.005 rad: each estimate
// fails the level, the count stays at the threshold and the old frequency
// stays. (The 2000 samples hold about 100 still ones, below a zero report.)
TEST_F(vibration, sinusoid_below_the_level_keeps_the_old_frequency)
{
    const sine big{5.0, 1000.0};
    sine small{5.0, 1000.0};
    small.counts = 0.005 / big.amplitude() * big.counts;
    ASSERT_NEAR(small.amplitude(), 0.005, 1e-12);
    detector det(detector_record());
    uint32_t n = 0;
    for (; n < 1000; ++n)
        det.feed(n, big.rate(n), 0, 0, {0, big.angle(n), 0});
    ASSERT_EQ(det.freq(vib_pitch), 4500.0f / 901.0f);
    for (; n < 3000; ++n)
        det.feed(n, small.rate(n), 0, 0, {0, small.angle(n), 0});
    EXPECT_EQ(det.freq(vib_pitch), 4500.0f / 901.0f);
    EXPECT_EQ(det.state.crossings[vib_pitch], 8u);
    EXPECT_EQ(det.state.report_counter[vib_pitch], 901u);
    EXPECT_EQ(accepted_lines("pitch"), 1);
    EXPECT_EQ(count_captured(zero_line("pitch")), 0);
}

// 25 Hz: turns at 20 m + 1. The estimates at 181 (24.9 Hz), 201 (22.4 Hz)
// and 221 (20.4 Hz) are over 20 Hz; the count is held, so the one at 241
// gives 500 x 9 / 241 = 18.67 Hz, which is accepted.
TEST_F(vibration, sinusoid_25hz_is_rejected_until_the_estimate_falls_below_20hz)
{
    const sine wave{25.0, 2000.0};
    ASSERT_GT(wave.amplitude(), 0.013);
    detector det(detector_record());
    for (uint32_t n = 0; n < 241; ++n) {
        det.feed(n, wave.rate(n), 0, 0, {0, wave.angle(n), 0});
        if (n >= 181) {
            EXPECT_EQ(det.state.crossings[vib_pitch], 8u) << n;
        }
    }
    EXPECT_EQ(det.freq(vib_pitch), 0.0f);
    EXPECT_EQ(accepted_lines("pitch"), 0);
    det.feed(241, wave.rate(241), 0, 0, {0, wave.angle(241), 0});
    EXPECT_EQ(det.freq(vib_pitch), 4500.0f / 241.0f);
    EXPECT_TRUE(captured(log_level::debug, "get_dir_vib_freq", accepted_line("pitch", "18.672199")));
}

// A square wave turning every 25 samples: the ninth turn, at 225, gives
// exactly 500 x 9 / 225 = 20 Hz, which is not below 20 Hz; the next, at 250,
// gives 18 Hz.
TEST_F(vibration, estimate_of_exactly_20hz_is_rejected)
{
    detector det(detector_record());
    for (uint32_t n = 0; n <= 225; ++n)
        det.feed(n, square(n, 25, 200), 0, 0, {0, swing_angle(n, 25, 0.03), 0});
    EXPECT_EQ(det.freq(vib_pitch), 0.0f);
    EXPECT_EQ(det.state.crossings[vib_pitch], 8u);
    for (uint32_t n = 226; n <= 250; ++n)
        det.feed(n, square(n, 25, 200), 0, 0, {0, swing_angle(n, 25, 0.03), 0});
    EXPECT_EQ(det.freq(vib_pitch), 18.0f);
}

struct level_case {
    float setup_level; // record's vib_level_threshold
    double angle;      // size of the angle at every estimate
    bool accepted;
};

class vibration_level : public vibration, public ::testing::WithParamInterface<level_case> {};

// A 5 Hz square wave turning every 100 samples; the angle alternates sides,
// so only the level decides. Accepted means 5 Hz at sample 900.
TEST_P(vibration_level, angle_must_exceed_the_level)
{
    eis_setup_info s = detector_record();
    s.vib_level_threshold = GetParam().setup_level;
    detector det(s);
    for (uint32_t n = 0; n <= 900; ++n)
        det.feed(n, square(n, 100, 200), 0, 0, {0, swing_angle(n, 100, GetParam().angle), 0});
    if (GetParam().accepted) {
        EXPECT_EQ(det.freq(vib_pitch), 5.0f);
        EXPECT_EQ(det.state.report_counter[vib_pitch], 900u);
        EXPECT_EQ(accepted_lines("pitch"), 1);
    } else {
        for (uint32_t n = 901; n < 3000; ++n)
            det.feed(n, square(n, 100, 200), 0, 0, {0, swing_angle(n, 100, GetParam().angle), 0});
        EXPECT_EQ(det.freq(vib_pitch), 0.0f);
        EXPECT_EQ(det.state.crossings[vib_pitch], 8u);
        EXPECT_EQ(accepted_lines("pitch"), 0);
    }
}

// The level is compared after rounding |angle| to single precision, with a
// tolerance of 1e-6; a record level not above 1e-6 means 0.006.
INSTANTIATE_TEST_SUITE_P(cases, vibration_level,
                         ::testing::Values(level_case{0.0f, 0.0061, true}, level_case{0.0f, 0.006002, true},
                                           level_case{0.0f, 0.0060005, false},
                                           level_case{0.0f, 0.0059, false}, level_case{0.0f, 0.0, false},
                                           level_case{0.000001f, 0.0059, false},
                                           level_case{0.02f, 0.0199, false},
                                           level_case{0.02f, 0.0201, true}));

struct count_case {
    uint8_t setup_count;  // record's vib_count_threshold
    uint32_t accepted_at; // sample of the first accepted estimate, 0: none
};

class vibration_count : public vibration, public ::testing::WithParamInterface<count_case> {};

// With a threshold T the estimate counts T + 1 sign changes: 5 Hz at
// sample 100 (T + 1). T = 1 can never pass q < T - 1 = 0.
TEST_P(vibration_count, estimate_after_threshold_sign_changes)
{
    eis_setup_info s = detector_record();
    s.vib_count_threshold = GetParam().setup_count;
    detector det(s);
    const uint32_t end = GetParam().accepted_at != 0 ? GetParam().accepted_at : 5000;
    for (uint32_t n = 0; n < end; ++n)
        det.feed(n, square(n, 100, 200), 0, 0, {0, swing_angle(n, 100, 0.03), 0});
    EXPECT_EQ(det.freq(vib_pitch), 0.0f);
    EXPECT_EQ(accepted_lines("pitch"), 0);
    if (GetParam().accepted_at == 0) {
        EXPECT_EQ(det.state.crossings[vib_pitch], 1u);
        return;
    }
    det.feed(end, square(end, 100, 200), 0, 0, {0, swing_angle(end, 100, 0.03), 0});
    EXPECT_EQ(det.freq(vib_pitch), 5.0f);
    EXPECT_EQ(det.state.report_counter[vib_pitch], end);
}

INSTANTIATE_TEST_SUITE_P(cases, vibration_count,
                         ::testing::Values(count_case{1, 0}, count_case{2, 300}, count_case{0, 900},
                                           count_case{8, 900}, count_case{20, 2100}, count_case{255, 25600}));

enum class side_pattern { alternating, always_positive, always_negative };

struct side_case {
    side_pattern pattern;
    uint32_t accepted_at;
};

class vibration_same_side : public vibration, public ::testing::WithParamInterface<side_case> {};

// 50 Hz square wave, turns every 10 samples, threshold 8: the estimate at
// turn m is 450 / m Hz, below 20 Hz from m = 23. With alternating sides that
// one is accepted. With the angle always on one side the run q grows by one
// per estimate from 0 at m = 9, so q >= 7 blocks m = 23; at m = 42 it reaches
// 33, is above 32 and starts over, and m = 43 passes with q = 1.
TEST_P(vibration_same_side, long_runs_on_one_side_are_rejected)
{
    detector det(detector_record());
    auto angle = [](uint32_t n) {
        switch (GetParam().pattern) {
        case side_pattern::alternating:
            return swing_angle(n, 10, 0.03);
        case side_pattern::always_positive:
            return 0.03;
        case side_pattern::always_negative:
            break;
        }
        return -0.03;
    };
    const uint32_t at = GetParam().accepted_at;
    for (uint32_t n = 0; n < at; ++n)
        det.feed(n, square(n, 10, 200), 0, 0, {0, angle(n), 0});
    EXPECT_EQ(det.freq(vib_pitch), 0.0f);
    det.feed(at, square(at, 10, 200), 0, 0, {0, angle(at), 0});
    EXPECT_EQ(det.freq(vib_pitch), 4500.0f / static_cast<float>(at));
    EXPECT_EQ(det.state.report_counter[vib_pitch], at);
    EXPECT_EQ(det.state.same_sign_runs[vib_pitch], 0u);
}

INSTANTIATE_TEST_SUITE_P(cases, vibration_same_side,
                         ::testing::Values(side_case{side_pattern::alternating, 230},
                                           side_case{side_pattern::always_positive, 430},
                                           side_case{side_pattern::always_negative, 430}));

struct counter_case {
    uint32_t shift_counter; // record's gyro_shift.counter: the first report counter
    uint32_t first_counter; // counter of sample 0
    float frequency;
};

class vibration_counter : public vibration, public ::testing::WithParamInterface<counter_case> {};

// The elapsed time is the 32-bit difference of the counters, wrapping.
TEST_P(vibration_counter, elapsed_samples_are_an_unsigned_difference)
{
    eis_setup_info s = detector_record();
    s.gyro_shift.counter = GetParam().shift_counter;
    detector det(s);
    for (uint32_t n = 0; n <= 900; ++n)
        det.feed(GetParam().first_counter + n, square(n, 100, 200), 0, 0, {0, swing_angle(n, 100, 0.03), 0});
    EXPECT_EQ(det.freq(vib_pitch), GetParam().frequency);
    EXPECT_EQ(det.state.report_counter[vib_pitch], GetParam().first_counter + 900u);
}

INSTANTIATE_TEST_SUITE_P(cases, vibration_counter,
                         ::testing::Values(counter_case{0, 0, 5.0f},
                                           // 900 samples that pass 0xFFFFFFFF -> 0 on the way
                                           counter_case{0xFFFFFFFFu - 449u, 0xFFFFFFFFu - 449u, 5.0f},
                                           counter_case{0x7FFFFFFFu - 449u, 0x7FFFFFFFu - 449u, 5.0f},
                                           // counting starts at the shift's counter, not at the first sample
                                           counter_case{0, 1000, 4500.0f / 1900.0f}));

// ---- Directions -----------------------------------------------------------

struct direction_case {
    vib_direction dir;
    const char *name;
};

class vibration_direction : public vibration, public ::testing::WithParamInterface<direction_case> {};

// One direction swings about its own shift with its own angle; the other two
// read exactly their shifts (all three shifts differ) and are still, with an
// angle of 0. Then the angles are swapped: the swinging direction sees 0 and
// the still ones swing, and nothing is accepted.
TEST_P(vibration_direction, reading_shift_angle_and_name_of_its_own)
{
    const vib_direction d = GetParam().dir;
    eis_setup_info s = detector_record();
    s.gyro_shift.gyro_x = 300;
    s.gyro_shift.gyro_y = 100;
    s.gyro_shift.gyro_z = -200;
    auto feed = [d](detector &det, uint32_t n, bool own_angle) {
        int rates[vib_direction_count] = {0, 0, 0};
        double angles[vib_direction_count];
        rates[d] = square(n, 100, 200);
        for (int k = 0; k < vib_direction_count; ++k)
            angles[k] = (k == d) == own_angle ? swing_angle(n, 100, 0.03) : 0.0;
        det.feed(n, rates[vib_pitch], rates[vib_yaw], rates[vib_rotate],
                 {angles[vib_yaw], angles[vib_pitch], angles[vib_rotate]});
    };

    detector det(s);
    for (uint32_t n = 0; n < 1000; ++n)
        feed(det, n, true);
    EXPECT_TRUE(captured(log_level::debug, "get_dir_vib_freq", accepted_line(GetParam().name, "5.000000")));
    EXPECT_EQ(count_captured(zero_line(GetParam().name)), 0);
    for (int k = 0; k < vib_direction_count; ++k) {
        EXPECT_EQ(det.freq(static_cast<vib_direction>(k)), k == d ? 5.0f : 0.0f) << k;
        EXPECT_EQ(det.state.still_samples[k], k == d ? 0u : 1000u % 161u) << k;
    }
    EXPECT_EQ(static_cast<int>(captured_lines(log_level::debug).size()), 1 + 2 * (1000 / 161));

    clear_captured_lines();
    detector swapped(s);
    for (uint32_t n = 0; n < 3000; ++n)
        feed(swapped, n, false);
    EXPECT_EQ(accepted_lines(GetParam().name), 0);
    EXPECT_EQ(swapped.freq(d), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(cases, vibration_direction,
                         ::testing::Values(direction_case{vib_pitch, "pitch"}, direction_case{vib_yaw, "yaw"},
                                           direction_case{vib_rotate, "rotate"}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Channel: query, set-up, integration ----------------------------------

test_tables tables;

eis_setup_info channel_record(uint8_t ch)
{
    eis_setup_info s = make_test_setup(ch, tables);
    s.eis_get_stat = camera_get_stat(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    s.vibration_detect = 1;
    return s;
}

// Pitch turns every 100 samples (5 Hz, accepted at 900), yaw every 50
// (10 Hz at 450 and again at 900), rotate every 125 (4 Hz at 1125).
TEST_F(vibration, frequency_query_returns_the_detector_values_in_order)
{
    ASSERT_EQ(init_warp_param(0, channel_record(0), nullptr, nullptr), 0);
    channel_context &ctx = channel_table[0];
    auto run = [&](uint32_t from, uint32_t to) {
        for (uint32_t n = from; n < to; ++n) {
            eis_gyro_sample g{};
            g.counter = n;
            g.gyro_y = static_cast<int16_t>(square(n, 100, 200));
            g.gyro_z = static_cast<int16_t>(square(n, 50, 200));
            g.gyro_x = static_cast<int16_t>(square(n, 125, 200));
            const angle_triple a{swing_angle(n, 50, 0.03), swing_angle(n, 100, 0.03),
                                 swing_angle(n, 125, 0.03)};
            detect_vibration(ctx.setup().gyro.vib_config, ctx.setup().gyro.calibration, ctx.motion.vib_state,
                             current_frequencies(ctx.vib_readout), g, a);
        }
    };
    eis_vibrate_frequency out;
    std::memset(&out, 0xA5, sizeof out);
    run(0, 500);
    ASSERT_EQ(eis_get_vibrate_frequency_mc(0, &out), 0);
    EXPECT_EQ(out.pitch, 0.0f);
    EXPECT_EQ(out.yaw, 10.0f);
    EXPECT_EQ(out.rotate, 0.0f);
    run(500, 1200);
    ASSERT_EQ(eis_get_vibrate_frequency_mc(0, &out), 0);
    EXPECT_EQ(out.pitch, 5.0f);
    EXPECT_EQ(out.yaw, 10.0f);
    EXPECT_EQ(out.rotate, 4.0f);
}

class gravity_axis_check : public vibration, public ::testing::WithParamInterface<int32_t> {};

TEST_P(gravity_axis_check, logged_at_set_up_which_succeeds_either_way)
{
    const int32_t axis = GetParam();
    const bool valid = axis >= 0 && axis <= 2;
    eis_setup_info s = channel_record(0);
    s.gravity_axis = axis;
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    const std::string value = std::to_string(axis);
    EXPECT_TRUE(captured(log_level::debug, "filter_setup", "Gravity Axis = " + value + "\n"));
    EXPECT_EQ(captured(log_level::error, "filter_setup", "Invalid gravity axis " + value + "\n"), !valid);
    EXPECT_EQ(captured_lines(log_level::error).size(), valid ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(cases, gravity_axis_check, ::testing::Values(0, 1, 2, 3, -1, INT32_MIN, INT32_MAX));

struct integration_case {
    bool detect;
    bool jolt; // the ninth turn comes with a jolt of -32000 counts
};

class vibration_integration : public vibration, public ::testing::WithParamInterface<integration_case> {};

// A pitch rate of +-20 counts turning every 100 samples moves the built-in
// pitch angle by at most 20 x 100 / D = 0.002 rad (D = 939,650 counts per
// radian and sample), below the level. At the ninth turn, sample 900, one
// reading of -32000 counts moves the angle of that very sample by about
// -0.034 rad: the estimate there is accepted only when the detector sees the
// triple just integrated for the sample, not the one before it.
TEST_P(vibration_integration, detector_sees_the_integrated_angle_of_each_sample)
{
    eis_setup_info s = channel_record(0);
    s.vibration_detect = GetParam().detect ? 1 : 0;
    ASSERT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    channel_context &ctx = channel_table[0];
    clear_captured_lines();
    double angle_before = 0.0;
    double angle_at = 0.0;
    uint32_t n = 0;
    for (int frame = 0; frame < 18; ++frame) {
        ctx.frame.sample_count = EIS_MAX_SAMPLES;
        for (int i = 0; i < EIS_MAX_SAMPLES; ++i, ++n) {
            eis_gyro_sample &g = ctx.frame.stat.samples[i];
            g = eis_gyro_sample{};
            g.counter = n;
            g.gyro_y = static_cast<int16_t>(GetParam().jolt && n == 900 ? -32000 : square(n, 100, 20));
        }
        integrate_samples(ctx.frame,
                          take_integration_params(ctx.frame.tuning, ctx.setup().geometry.gyro_scale),
                          ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
        if (n == 16 * 56 + 56) { // frame holding sample 900 = 16 x 56 + 4
            angle_before = ctx.motion.samples.sample_angles[3].pitch;
            angle_at = ctx.motion.samples.sample_angles[4].pitch;
            EXPECT_EQ(ctx.motion.samples.sample_angles[4].yaw, 0.0);
            EXPECT_EQ(ctx.motion.samples.sample_angles[4].rotate, 0.0);
        }
    }
    EXPECT_LT(std::fabs(angle_before), 0.006);
    if (!GetParam().detect) {
        EXPECT_EQ(ctx.motion.vib_state.crossings[vib_pitch], 0u);
        EXPECT_EQ(ctx.motion.vib_state.rate_sign[vib_pitch], 0);
        EXPECT_EQ(ctx.motion.vib_state.still_samples[vib_yaw], 0u);
        EXPECT_TRUE(captured_lines().empty());
    } else if (GetParam().jolt) {
        EXPECT_LT(angle_at, -0.03);
        EXPECT_EQ(vib_frequency(current_frequencies(ctx.vib_readout), vib_pitch), 5.0f);
        EXPECT_EQ(ctx.motion.vib_state.report_counter[vib_pitch], 900u);
        EXPECT_TRUE(captured(log_level::debug, "get_dir_vib_freq", accepted_line("pitch", "5.000000")));
    } else {
        EXPECT_EQ(vib_frequency(current_frequencies(ctx.vib_readout), vib_pitch), 0.0f);
        EXPECT_EQ(ctx.motion.vib_state.crossings[vib_pitch], 8u);
        EXPECT_EQ(accepted_lines("pitch"), 0);
        // yaw and rotate read their (zero) shifts: still, reported zero
        EXPECT_EQ(count_captured(zero_line("yaw")), static_cast<int>(n / 161));
    }
}

INSTANTIATE_TEST_SUITE_P(cases, vibration_integration,
                         ::testing::Values(integration_case{true, true}, integration_case{true, false},
                                           integration_case{false, true}));

} // namespace
