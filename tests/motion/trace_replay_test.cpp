// Recorded gyro traces through running channels: every frame of every
// sensor type gets rotation records and finite angles, with vibration
// detection and adaptive filtering on, and two channels smoothing at once as
// each alone.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "channel/channel_context.h"
#include "support/gyro_trace.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

constexpr int gyro_rate = 1000;
constexpr double gyro_lsb = 16.4;
constexpr double frame_rate = 30.0;

test_tables tables[EIS_MAX_CHANNELS];

struct replay_source {
    std::vector<eis_gyro_sample> samples;
    size_t frames = 0;
    std::atomic<size_t> next_frame{0};
    std::atomic<bool> done{false};
    // Checked on the generation thread at each fetch, when the previous
    // cycle is complete.
    std::atomic<int> frames_without_records{0};
    std::atomic<int> non_finite{0};
    std::atomic<int> checked{0};
    // Frames (by tag, at most 64) delivered as full warps, and deliveries
    // whose window reaches outside the picture.
    std::atomic<uint64_t> full_warp_tags{0};
    std::atomic<uint64_t> default_window_tags{0};
    std::atomic<int> outside{0};
    // Record 0's angles of every frame, as smoothed (generation thread).
    std::vector<std::array<double, 3>> record0;

    size_t first_sample(size_t frame) const { return static_cast<size_t>(frame * gyro_rate / frame_rate); }
};

replay_source sources[EIS_MAX_CHANNELS];

void check_previous_cycle(unsigned ch, replay_source &src)
{
    const channel_context &ctx = channel_table[ch];
    if (ctx.motion.rotation.count <= 0)
        src.frames_without_records.fetch_add(1);
    const integrator_state &st = ctx.motion.integrator;
    bool finite =
        std::isfinite(st.yaw_angle) && std::isfinite(st.pitch_angle) && std::isfinite(st.rotate_angle);
    for (int k = 0; k < ctx.motion.rotation.count; ++k) {
        const rotation_record &r = ctx.motion.rotation.records[k];
        finite = finite && std::isfinite(r.yaw) && std::isfinite(r.pitch) && std::isfinite(r.rotate) &&
                 std::isfinite(r.row_y);
    }
    if (!finite)
        src.non_finite.fetch_add(1);
    const rotation_record &r0 = ctx.motion.rotation.records[0];
    src.record0.push_back({r0.yaw, r0.pitch, r0.rotate});
    src.checked.fetch_add(1);
}

template <unsigned ch> int32_t replay_stat(eis_stat_record *stat, eis_stat_control *control)
{
    replay_source &src = sources[ch];
    size_t frame = src.next_frame.load();
    if (frame > 0 && !src.done)
        check_previous_cycle(ch, src);
    if (frame >= src.frames) {
        src.done = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return -1;
    }
    size_t first = src.first_sample(frame);
    size_t last = std::min(src.first_sample(frame + 1), src.samples.size());
    stat->sample_count = static_cast<uint32_t>(last - first);
    for (size_t i = first; i < last; ++i)
        stat->samples[i - first] = src.samples[i];
    control->frame_time_ms = 10.0f;
    control->frame_tag = static_cast<uint32_t>(frame + 1);
    control->tuning.filter_flags |= EIS_FILTER_ADAPTIVE;
    src.next_frame = frame + 1;
    return 0;
}

template <unsigned ch> int32_t replay_warp(warp_descriptor *warp, eis_apply_info *info)
{
    replay_source &src = sources[ch];
    if (info->frame_tag >= 1 && info->frame_tag <= 64) {
        const uint64_t bit = uint64_t{1} << (info->frame_tag - 1);
        if (warp->hor_table_info.enable && warp->ver_table_info.enable)
            src.full_warp_tags.fetch_or(bit);
        else if (warp->input_width == 1536 && warp->input_height == 864)
            src.default_window_tags.fetch_or(bit);
    }
    // The pre-main picture of every replay is 1920 x 1080.
    if (uint64_t{warp->input_offset_x} + warp->input_width > 1920 ||
        uint64_t{warp->input_offset_y} + warp->input_height > 1080)
        src.outside.fetch_add(1);
    return 0;
}

eis_get_stat_mc_fn const replay_fns[] = {replay_stat<0>, replay_stat<1>, replay_stat<2>, replay_stat<3>};
eis_apply_warp_mc_fn const warp_fns[] = {replay_warp<0>, replay_warp<1>, replay_warp<2>, replay_warp<3>};

// False (with the failure reported) when the trace or the channel cannot be
// started; the caller must not wait for it then.
bool start_replay(unsigned ch, const std::string &trace, uint8_t sensor_type, uint8_t smooth_window)
{
    replay_source &src = sources[ch];
    src.samples = trace_samples(load_gyro_trace(gyro_data_dir() + "/" + trace), gyro_rate, gyro_lsb);
    if (src.samples.size() <= 100u) {
        ADD_FAILURE() << "cannot read " << gyro_data_dir() << "/" << trace;
        return false;
    }
    src.frames = static_cast<size_t>(src.samples.size() * frame_rate / gyro_rate);
    src.next_frame = 0;
    src.done = false;
    src.frames_without_records = 0;
    src.non_finite = 0;
    src.checked = 0;
    src.full_warp_tags = 0;
    src.default_window_tags = 0;
    src.outside = 0;
    src.record0.clear();
    src.record0.reserve(src.frames);

    eis_setup_info s = make_test_setup(static_cast<uint8_t>(ch), tables[ch]);
    s.gyro_lsb = gyro_lsb;
    s.gyro_sample_rate = gyro_rate;
    s.sensor_type = sensor_type;
    s.smooth_window = smooth_window;
    s.vibration_detect = 1;
    s.eis_get_stat_mc = replay_fns[ch];
    s.eis_apply_warp_mc = warp_fns[ch];
    bool started = eis_setup_mc(ch, &s) == 0 && eis_enable_mc(ch, 1) == 0 && eis_open_mc(ch) == 0;
    EXPECT_TRUE(started) << trace;
    return started;
}

// Waits for the end of the trace and closes the channel. Returns the number
// of frames delivered as full warps.
int finish_replay(unsigned ch, const std::string &what)
{
    replay_source &src = sources[ch];
    // The last frame's warp goes out with the first refused fetch after it,
    // on the apply thread: a close as soon as the trace ends could stop the
    // channel before that delivery, so wait for it too.
    const auto every_frame_delivered = [&src] {
        return __builtin_popcountll(src.full_warp_tags.load() | src.default_window_tags.load()) >=
               static_cast<int>(std::min<size_t>(src.frames, 64));
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(src.done && every_frame_delivered()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(src.done) << what;
    EXPECT_EQ(eis_close_mc(ch), 0);
    EXPECT_EQ(src.checked.load(), static_cast<int>(src.frames)) << what;
    EXPECT_EQ(src.frames_without_records.load(), 0) << what;
    EXPECT_EQ(src.non_finite.load(), 0) << what;
    EXPECT_EQ(src.outside.load(), 0) << what;
    // Every frame is published as a full warp or, when the shake runs into
    // the margins of the 0.8 crop, as the default window.
    const uint64_t full = src.full_warp_tags.load();
    const uint64_t fallback = src.default_window_tags.load();
    EXPECT_EQ(full & fallback, 0u) << what;
    EXPECT_EQ(__builtin_popcountll(full | fallback), static_cast<int>(src.frames)) << what;
    std::printf("%s: %d of %zu frames full warps\n", what.c_str(), __builtin_popcountll(full), src.frames);
    return __builtin_popcountll(full);
}

class trace_replay : public ::testing::TestWithParam<uint8_t> {};

TEST_P(trace_replay, every_frame_has_finite_rotation_records)
{
    int frames = 0;
    int full = 0;
    for (const std::string &trace : gyro_trace_names()) {
        ASSERT_TRUE(start_replay(0, trace, GetParam(), 0));
        full += finish_replay(0, trace);
        frames += static_cast<int>(sources[0].frames);
    }
    // consecutive1.csv is violent (most of its frames reach the margins);
    // over all traces most frames are full warps.
    EXPECT_GT(full, frames / 2);
}

INSTANTIATE_TEST_SUITE_P(sensor_types, trace_replay, ::testing::Values(0, 1, 2));

bool same_angles(const std::vector<std::array<double, 3>> &a, const std::vector<std::array<double, 3>> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

// Each channel smooths against its own rings, which its set-up clears: two
// channels smoothing different traces at once get, bit for bit, what each
// gets alone, and so does a channel set up again after another run.
TEST(trace_replay, two_channels_smooth_at_once_as_each_alone)
{
    ASSERT_TRUE(start_replay(0, "hero5.csv", 0, 16));
    finish_replay(0, "channel 0 alone");
    const auto alone0 = sources[0].record0;
    ASSERT_TRUE(start_replay(1, "karma.csv", 2, 8));
    finish_replay(1, "channel 1 alone");
    const auto alone1 = sources[1].record0;

    ASSERT_TRUE(start_replay(0, "hero5.csv", 0, 16));
    ASSERT_TRUE(start_replay(1, "karma.csv", 2, 8));
    finish_replay(0, "channel 0");
    finish_replay(1, "channel 1");
    ASSERT_EQ(alone0.size(), sources[0].frames);
    ASSERT_EQ(alone1.size(), sources[1].frames);
    EXPECT_TRUE(same_angles(sources[0].record0, alone0));
    EXPECT_TRUE(same_angles(sources[1].record0, alone1));
    // The smoothing did something: the two traces' paths differ.
    EXPECT_FALSE(same_angles(alone0, alone1));
}

// Angles, biases, history and detector state carry over a close and a
// re-open; only a set-up starts them over.
TEST(trace_replay, motion_state_survives_close_and_open)
{
    ASSERT_TRUE(start_replay(2, "fusion.csv", 0, 0));
    finish_replay(2, "first run");
    const channel_context &ctx = channel_table[2];
    integrator_state before = ctx.motion.integrator;
    uint16_t history = ctx.motion.samples.prev_sample_count;
    uint32_t report = ctx.motion.vib_state.report_counter[vib_pitch];
    ASSERT_NE(before.pitch_angle, 0.0);
    ASSERT_GT(history, 0);

    sources[2].next_frame = sources[2].frames; // the re-opened channel gets no record
    sources[2].done = false;
    ASSERT_EQ(eis_open_mc(2), 0);
    ASSERT_EQ(eis_close_mc(2), 0);
    EXPECT_EQ(ctx.motion.integrator.pitch_angle, before.pitch_angle);
    EXPECT_EQ(ctx.motion.integrator.yaw_bias, before.yaw_bias);
    EXPECT_EQ(ctx.motion.samples.prev_sample_count, history);
    EXPECT_EQ(ctx.motion.vib_state.report_counter[vib_pitch], report);

    eis_setup_info s = make_test_setup(2, tables[2]);
    s.eis_get_stat_mc = replay_fns[2];
    s.eis_apply_warp_mc = camera_apply_warp_mc(2);
    ASSERT_EQ(eis_setup_mc(2, &s), 0);
    EXPECT_EQ(ctx.motion.integrator.pitch_angle, 0.0);
    EXPECT_EQ(ctx.motion.samples.prev_sample_count, 0);
}

} // namespace
