// Which of the frame's per-sample angles describe its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/channel_context.h"
#include "channel/frame_loop.h"
#include "motion/sample_selection.h"
#include "support/log_capture.h"

namespace {

// A listed triple as (frame, index): 'p' for previous, 'c' for current.
struct pick {
    char frame;
    int index;
    bool operator==(const pick &o) const { return frame == o.frame && index == o.index; }
};

std::ostream &operator<<(std::ostream &os, const pick &p)
{
    return os << p.frame << p.index;
}

std::vector<pick> range(char frame, int first, int last)
{
    std::vector<pick> v;
    for (int i = first; i <= last; ++i)
        v.push_back({frame, i});
    return v;
}

std::vector<pick> operator+(std::vector<pick> a, const std::vector<pick> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct selection_case {
    const char *name;
    uint8_t sensor_type;
    double frame_rate;
    double vblank;
    int vin_height;
    double exposure;
    int8_t shift;
    uint16_t count;
    uint16_t prev_count;
    std::vector<pick> expected;
    std::string error; // error line, or empty
};

class selection : public ::testing::TestWithParam<selection_case> {};

// Triples carry their origin in the yaw angle: current i is 100 + i,
// previous i is i.
TEST_P(selection, lists_triples_in_time_order)
{
    const selection_case &c = GetParam();
    channel_context ctx{};
    writable_setup(ctx).channel = 3;
    frame_timing &t = writable_setup(ctx).timing;
    t.sensor_type = c.sensor_type;
    t.frame_period_ms = 1000.0 / c.frame_rate;
    t.vblank_ms = c.vblank;
    t.vin_height = c.vin_height;
    t.row_time_ms = (t.frame_period_ms - t.vblank_ms) / t.vin_height;
    ctx.frame.frame_time_ms = c.exposure;
    ctx.frame.sample_shift = c.shift;
    ctx.frame.sample_count = c.count;
    ctx.motion.samples.prev_sample_count = c.prev_count;
    for (int i = 0; i < EIS_MAX_SAMPLES; ++i) {
        ctx.motion.samples.sample_angles[i] = {100.0 + i, 0.0, 0.0};
        ctx.motion.samples.previous_angles[i] = {static_cast<double>(i), 0.0, 0.0};
    }

    clear_captured_lines();
    ASSERT_TRUE(
        get_gyro_sample_in_rs_linear(ctx.setup().timing, ctx.frame, ctx.setup().channel, ctx.motion.samples));
    std::vector<pick> listed;
    for (int i = 0; i < ctx.motion.samples.selected_count; ++i) {
        double yaw = ctx.motion.samples.selected_angles[i].yaw;
        listed.push_back(yaw >= 100.0 ? pick{'c', static_cast<int>(yaw) - 100}
                                      : pick{'p', static_cast<int>(yaw)});
    }
    EXPECT_EQ(listed, c.expected);

    auto errors = captured_lines(log_level::error);
    if (c.error.empty()) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].function, "get_gyro_sample_in_rs_linear");
        EXPECT_EQ(errors[0].text, c.error);
    }
    // Types 0 and 2 keep this frame as the next frame's history.
    if (c.sensor_type != 1) {
        EXPECT_EQ(ctx.motion.samples.prev_sample_count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(ctx.motion.samples.previous_angles[c.count - 1].yaw, 100.0 + c.count - 1);
        }
    } else {
        EXPECT_EQ(ctx.motion.samples.prev_sample_count, c.prev_count);
    }
}

// 30 frames per second, 3.3 ms blanking, 1000 rows, 10 ms exposure, 30
// samples: x = 23.97 gives the previous frame's triple 23 as the first;
// y = 21.000000000000004 lies within 1e-6 of 21, so the last is current 20.
std::string range_message(int low, int high)
{
    return "Channel 3: Please reduce the absolute value of offset, it has been beyond the valid range[" +
           std::to_string(low) + ", " + std::to_string(high) + "]\n";
}

std::vector<selection_case> selection_cases()
{
    return {
        {"type1_no_blanking", 1, 30, 0.0, 1000, 10, 0, 30, 0, range('c', 0, 29), ""},
        {"type1_empty_frame", 1, 30, 3.3, 1000, 10, 0, 0, 20, {}, ""},
        // Blanking 3.3 of 33.3 ms: the readout starts at 0.099 of the frame.
        {"type1_blanking", 1, 30, 3.3, 1000, 10, 0, 30, 0, range('c', 2, 29), ""},
        {"type2_first_frame", 2, 30, 3.3, 1000, 10, 0, 8, 0, range('c', 0, 0), ""},
        // The exposure start: (1 - 6.7 / 33.3) x 30 - 1 = 22.97 gives previous 22.
        {"type2_empty_frame", 2, 30, 3.3, 1000, 10, 0, 0, 30, range('p', 22, 29), ""},
        {"type2_previous_tail", 2, 30, 3.3, 1000, 10, 0, 30, 30, range('p', 22, 29) + range('c', 0, 1), ""},
        // 52 previous and 5 current triples would be 57: the list holds 56.
        {"type2_capacity", 2, 30, 3.3, 1000, 1000.0 / 30, 0, 56, 56, range('p', 4, 55) + range('c', 0, 3),
         ""},
        {"type0_exposure_equals_blanking", 0, 30, 3.3, 1000, 3.3, 0, 30, 30, range('c', 0, 29), ""},
        {"type0_shift_in_blanking", 0, 30, 3.3, 1000, 3.3, 5, 30, 30, range('c', 5, 29), ""},
        {"type0_shift_too_large_ignored_silently", 0, 30, 3.3, 1000, 3.3, 30, 30, 30, range('c', 0, 29), ""},
        {"type0_across_frames", 0, 30, 3.3, 1000, 10, 0, 30, 30, range('p', 23, 29) + range('c', 0, 20), ""},
        {"type0_shift_minus_sp", 0, 30, 3.3, 1000, 10, -23, 30, 30, range('p', 0, 29), ""},
        {"type0_shift_beyond_sp", 0, 30, 3.3, 1000, 10, -24, 30, 30, range('p', 23, 29) + range('c', 0, 20),
         range_message(-23, 9)},
        // The shift moves the first triple to previous 32, past that frame's end.
        {"type0_shift_to_last_sample", 0, 30, 3.3, 1000, 10, 9, 30, 30, range('c', 0, 29), ""},
        {"type0_shift_beyond_last_sample", 0, 30, 3.3, 1000, 10, 10, 30, 30,
         range('p', 23, 29) + range('c', 0, 20), range_message(-23, 9)},
        // An exposure of a whole frame gives no end in this frame: only
        // the previous frame's tail is listed, nothing past its end.
        {"type0_exposure_of_a_frame", 0, 30, 3.3, 1000, 1000.0 / 30, 0, 30, 30, range('p', 2, 29), ""},
        {"type0_exposure_beyond_a_frame", 0, 30, 3.3, 1000, 1000.0 / 30 + 3.3, 0, 30, 30, {}, ""},
        {"type0_empty_frame", 0, 30, 3.3, 1000, 10, 0, 0, 30, range('p', 23, 29), ""},
    };
}

INSTANTIATE_TEST_SUITE_P(cases, selection, ::testing::ValuesIn(selection_cases()),
                         [](const ::testing::TestParamInfo<selection_case> &p) { return p.param.name; });

TEST(selection, unknown_sensor_type_lists_nothing_every_frame)
{
    channel_context ctx{};
    writable_setup(ctx).timing.sensor_type = 5;
    ctx.frame.sample_count = 10;
    ctx.motion.rotation.count = 7;
    ctx.motion.samples.prev_sample_count = 4;
    clear_captured_lines();
    is_eis_data_ready(ctx.setup().timing, ctx.setup().geometry, ctx.frame, ctx.setup().channel, ctx.motion);
    is_eis_data_ready(ctx.setup().timing, ctx.setup().geometry, ctx.frame, ctx.setup().channel, ctx.motion);
    EXPECT_EQ(ctx.motion.rotation.count, 0);
    EXPECT_EQ(ctx.motion.samples.prev_sample_count, 4);
    EXPECT_EQ(count_captured("Unknow sensor type.\n"), 2);
}

TEST(selection, index_and_rounding_rules)
{
    EXPECT_EQ(sample_index(-1.0), 0);
    EXPECT_EQ(sample_index(255.9), 255);
    EXPECT_EQ(sample_index(256.5), 0);
    EXPECT_EQ(sample_index(1e300), 0); // defined, not undefined behaviour
    EXPECT_EQ(tolerant_round(21.000000000000004), 21);
    EXPECT_EQ(tolerant_round(23.97), 24);
    EXPECT_EQ(tolerant_round(-2.5), -3);
    EXPECT_EQ(tolerant_round(-2.0000001), -2);
}

} // namespace
