// The path controller through the public entry points: what eis_set_path_mc
// refuses, the defaults a short record gets, and recorded traces through a
// running channel with and without a look-ahead: every frame's warp inside
// the picture with its own tag, in order, the horizon handed out at close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/channel_context.h"
#include "channel/path_channel.h"
#include "warp/vertical_coords.h"
#include "window/path_reach.h"
#include "support/gyro_trace.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

test_tables tables[EIS_MAX_CHANNELS];

eis_setup_info plain_record(unsigned ch)
{
    eis_setup_info s = make_test_setup(static_cast<uint8_t>(ch), tables[ch]);
    s.eis_get_stat = camera_get_stat(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    return s;
}

eis_path_setup controller(uint32_t lookahead)
{
    eis_path_setup p{};
    p.size = sizeof p;
    p.mode = EIS_PATH_CONTROLLER;
    p.lookahead_frames = lookahead;
    return p;
}

struct refusal {
    const char *what;
    void (*change)(eis_path_setup &);
    const char *message; // the error line
};

TEST(path_entry, refuses_what_it_cannot_honour)
{
    const refusal cases[] = {
        {"size below the first three fields", [](eis_path_setup &p) { p.size = 11; },
         "Path record size 11 is not between 12 and 24.\n"},
        {"size of a newer record", [](eis_path_setup &p) { p.size = 28; },
         "Path record size 28 is not between 12 and 24.\n"},
        {"unknown mode", [](eis_path_setup &p) { p.mode = 2; },
         "Path mode 2 is not one of 0 (filters) and 1 (controller).\n"},
        {"look-ahead too long", [](eis_path_setup &p) { p.lookahead_frames = 16; },
         "Look-ahead of 16 frames is above 15.\n"},
        {"negative margin", [](eis_path_setup &p) { p.margin_px = -1.0f; },
         "Path margin -1.000000 px must be a number from 0 to 256.\n"},
        {"margin not a number", [](eis_path_setup &p) { p.margin_px = NAN; },
         "Path margin nan px must be a number from 0 to 256.\n"},
        {"roll share above 1", [](eis_path_setup &p) { p.roll_share = 1.5f; },
         "Path roll share 1.500000 must be a number from 0 to 1.\n"},
    };
    eis_setup_info s = plain_record(0);
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    for (const refusal &c : cases) {
        eis_path_setup p = controller(0);
        c.change(p);
        clear_captured_lines();
        EXPECT_EQ(eis_set_path_mc(0, &p), -1) << c.what;
        const std::vector<log_line> errors = captured_lines(log_level::error);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0].function, "eis_set_path_mc");
        EXPECT_EQ(errors[0].text, c.message) << c.what;
        EXPECT_EQ(channel_table[0].setup().path.mode, EIS_PATH_FILTERS) << c.what;
    }
    clear_captured_lines();
    EXPECT_EQ(eis_set_path_mc(0, nullptr), -1);
    EXPECT_TRUE(captured(log_level::error, "eis_set_path_mc", "path pointer NULL\n"));
    const eis_path_setup ok = controller(0);
    EXPECT_EQ(eis_set_path_mc(4, &ok), -2);
}

TEST(path_entry, only_between_setup_and_open)
{
    const eis_path_setup p = controller(2);
    // Never set up.
    EXPECT_EQ(eis_set_path_mc(3, &p), -2);
    eis_setup_info s = plain_record(3);
    ASSERT_EQ(eis_setup_mc(3, &s), 0);
    EXPECT_EQ(eis_set_path_mc(3, &p), 0);
    EXPECT_EQ(channel_table[3].setup().path.lookahead, 2u);
    // Running, and closed again: the path of this set-up is fixed.
    ASSERT_EQ(eis_open_mc(3), 0);
    EXPECT_EQ(eis_set_path_mc(3, &p), -2);
    cameras[3].run_free(100);
    ASSERT_EQ(eis_close_mc(3), 0);
    EXPECT_EQ(eis_set_path_mc(3, &p), -2);
    // A new set-up wipes the path: the filters again, and the call is open.
    ASSERT_EQ(eis_setup_mc(3, &s), 0);
    EXPECT_EQ(channel_table[3].setup().path.mode, EIS_PATH_FILTERS);
    EXPECT_EQ(eis_set_path_mc(3, &p), 0);
}

TEST(path_entry, short_record_gets_the_defaults)
{
    eis_setup_info s = plain_record(1);
    ASSERT_EQ(eis_setup_mc(1, &s), 0);
    const eis_path_setup full = controller(3);
    ASSERT_EQ(eis_set_path_mc(1, &full), 0);
    const path_config with_zeros = channel_table[1].setup().path;
    // Only the first three fields, the rest of the record garbage.
    eis_path_setup shorter;
    std::memset(&shorter, 0x7f, sizeof shorter);
    shorter.size = 12;
    shorter.mode = EIS_PATH_CONTROLLER;
    shorter.lookahead_frames = 3;
    ASSERT_EQ(eis_set_path_mc(1, &shorter), 0);
    const path_config &got = channel_table[1].setup().path;
    EXPECT_EQ(std::memcmp(&got, &with_zeros, sizeof got), 0);
    EXPECT_DOUBLE_EQ(got.recentre_rate, 1.0 / 1000.0);
    // The window at rest sits inside the 0.8 crop's margin with room both ways.
    const path_reach &r = got.reach;
    constexpr int rest = reach_table_size / 2;
    EXPECT_LT(r.own[edge_left][rest], r.own[edge_left][rest + 1]);
    EXPECT_GT(r.own[edge_top][rest], r.geometry.premain_size.top);
    EXPECT_LT(r.own[edge_bottom][rest], r.geometry.premain_size.bottom);
}

// A recorded trace through a running channel, frame by frame.
constexpr int gyro_rate = 1000;
constexpr double gyro_lsb = 16.4;
constexpr size_t samples_per_frame = 33;

struct delivery {
    uint32_t tag;
    bool full;        // both tables on
    bool passthrough; // the whole pre-main picture
    bool inside;
    uint64_t table_sum;
};

struct trace_feed {
    std::vector<eis_gyro_sample> samples;
    size_t frames = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> done{false};
    std::atomic<int> after_done{0}; // deliveries that began after the trace's end
    std::mutex lock;
    std::vector<delivery> deliveries;
};

trace_feed feed;

int32_t feed_stat(eis_stat_record *stat, eis_stat_control *control)
{
    const size_t frame = feed.next.load();
    if (frame >= feed.frames) {
        feed.done = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return -1;
    }
    stat->sample_count = samples_per_frame;
    for (size_t i = 0; i < samples_per_frame; ++i)
        stat->samples[i] = feed.samples[frame * samples_per_frame + i];
    control->frame_time_ms = 10.0f;
    control->frame_tag = static_cast<uint32_t>(frame + 1);
    feed.next = frame + 1;
    return 0;
}

int32_t feed_warp(warp_descriptor *warp, eis_apply_info *info)
{
    const bool after_end = feed.done.load();
    delivery d{};
    d.tag = info->frame_tag;
    d.full = warp->hor_table_info.enable && warp->ver_table_info.enable;
    d.passthrough = !d.full && warp->input_width == 1920 && warp->input_height == 1080;
    d.inside = uint64_t{warp->input_offset_x} + warp->input_width <= 1920 &&
               uint64_t{warp->input_offset_y} + warp->input_height <= 1080;
    // The elements the tables hold for this warp (the rest of the buffers
    // keep what earlier warps left).
    if (d.full) {
        const size_t hor = size_t{warp->hor_table_info.rows} * warp->hor_table_info.cols;
        const size_t ver = size_t{warp->ver_table_info.rows} * warp->ver_table_info.cols;
        for (size_t i = 0; i < hor; ++i)
            d.table_sum = d.table_sum * 31 + static_cast<uint16_t>(tables[2].hor[i]);
        for (size_t i = 0; i < ver; ++i)
            d.table_sum = d.table_sum * 31 + static_cast<uint16_t>(tables[2].ver[i]);
        d.table_sum ^= uint64_t{warp->input_offset_x} << 32 | warp->input_offset_y;
    }
    std::lock_guard<std::mutex> guard(feed.lock);
    // A failed fetch delivers the current warp once more, as often as the
    // timing allows: the same tag again is no new delivery.
    if (feed.deliveries.empty() || feed.deliveries.back().tag != d.tag)
        feed.deliveries.push_back(d);
    if (after_end)
        ++feed.after_done;
    return 0;
}

// Replays frames of fusion.csv on channel 2 with the given path (size 0:
// no call) and returns every delivery, the close's included.
std::vector<delivery> replay(const eis_path_setup &path, size_t frames)
{
    feed.samples = trace_samples(load_gyro_trace(gyro_data_dir() + "/fusion.csv"), gyro_rate, gyro_lsb);
    feed.frames = std::min(frames, feed.samples.size() / samples_per_frame);
    feed.next = 0;
    feed.done = false;
    feed.after_done = 0;
    feed.deliveries.clear();
    eis_setup_info s = make_test_setup(2, tables[2]);
    s.gyro_lsb = gyro_lsb;
    s.gyro_sample_rate = gyro_rate;
    s.eis_get_stat_mc = feed_stat;
    s.eis_apply_warp_mc = feed_warp;
    EXPECT_EQ(eis_setup_mc(2, &s), 0);
    if (path.size != 0) {
        EXPECT_EQ(eis_set_path_mc(2, &path), 0);
    }
    EXPECT_EQ(eis_enable_mc(2, 1), 0);
    EXPECT_EQ(eis_open_mc(2), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The last frame's warp goes out with the first failed fetch after the
    // trace's end; a close before it would drop it from some runs only.
    while (!(feed.done && feed.after_done > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(feed.done.load());
    EXPECT_EQ(eis_close_mc(2), 0);
    std::lock_guard<std::mutex> guard(feed.lock);
    return feed.deliveries;
}

TEST(path_channel, mode_zero_is_the_filters)
{
    const std::vector<delivery> without = replay(eis_path_setup{}, 20);
    eis_path_setup filters{};
    filters.size = sizeof filters;
    const std::vector<delivery> with = replay(filters, 20);
    ASSERT_EQ(with.size(), without.size());
    ASSERT_GT(with.size(), 10u);
    for (size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(with[i].tag, without[i].tag) << i;
        EXPECT_EQ(with[i].table_sum, without[i].table_sum) << i << " tag " << with[i].tag;
    }
}

TEST(path_channel, each_frame_its_warp_in_order_with_and_without_look_ahead)
{
    // fusion.csv holds 30 whole frames.
    const size_t frames = 30;
    for (uint32_t k : {0u, 4u}) {
        const std::vector<delivery> got = replay(controller(k), frames);
        // The library's warps: frames 1 .. frames - k in order, each a full
        // warp inside the picture (the last one goes out with the failed
        // fetches after the trace's end, as without the controller).
        std::vector<uint32_t> warped;
        std::vector<uint32_t> passed;
        for (const delivery &d : got) {
            EXPECT_TRUE(d.inside) << "tag " << d.tag;
            if (d.full) {
                warped.push_back(d.tag);
            } else if (d.passthrough) {
                passed.push_back(d.tag);
            } else {
                ADD_FAILURE() << "default window for tag " << d.tag << " at look-ahead " << k;
            }
        }
        ASSERT_EQ(warped.size(), frames - k) << "look-ahead " << k;
        for (size_t i = 0; i < warped.size(); ++i)
            EXPECT_EQ(warped[i], i + 1) << "look-ahead " << k;
        // The close hands the frames inside the horizon out, oldest first,
        // as pass-through warps with their tags.
        ASSERT_EQ(passed.size(), k);
        for (uint32_t i = 0; i < k; ++i)
            EXPECT_EQ(passed[i], frames - k + 1 + i);
        EXPECT_EQ(channel_table[2].path.count, 0u);
    }
}

TEST(path_channel, reopen_starts_with_an_empty_horizon)
{
    const std::vector<delivery> first = replay(controller(3), 24);
    ASSERT_FALSE(first.empty());
    const double held = channel_table[2].path.output[1];
    // Open again without a new set-up: frames 25 .. 30. Three fill the
    // horizon, and until the fourth the deliveries carry no frame's tag.
    feed.frames = 30;
    feed.next = 24;
    feed.done = false;
    {
        std::lock_guard<std::mutex> guard(feed.lock);
        feed.deliveries.clear();
    }
    ASSERT_EQ(eis_enable_mc(2, 1), 0);
    ASSERT_EQ(eis_open_mc(2), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The last frame's warp goes out with the first failed fetch after the
    // trace's end; a close before it would drop it from some runs only.
    while (!(feed.done && feed.after_done > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(eis_close_mc(2), 0);
    std::lock_guard<std::mutex> guard(feed.lock);
    std::vector<uint32_t> tags;
    for (const delivery &d : feed.deliveries)
        tags.push_back(d.tag);
    // Fetches 25 .. 27 fill the horizon; fetch 28 plans frame 25 and fetch
    // 29 delivers it; 26 comes with fetch 30 and 27 with the failed fetches
    // after it; the close hands out 28, 29, 30.
    const std::vector<uint32_t> expected{0, 25, 26, 27, 28, 29, 30};
    EXPECT_EQ(tags, expected);
    // The path went on from where the first run left it.
    EXPECT_TRUE(std::isfinite(held));
    EXPECT_NE(channel_table[2].path.output[1], 0.0);
}

} // namespace

namespace {

// A frame whose rows (camera orientations) spread evenly around the given
// yaw, pitch and roll, by the given spreads from top to bottom.
path_frame spread_frame(float focal, const angle_triple &at, const angle_triple &spread)
{
    path_frame f{};
    f.count = 9;
    f.focal_length_px = focal;
    for (int i = 0; i < f.count; ++i) {
        const double u = i / 8.0 - 0.5;
        f.rows[i] = {at.yaw + spread.yaw * u, at.pitch + spread.pitch * u, at.rotate + spread.rotate * u};
    }
    for (int a = 0; a < 3; ++a) {
        const double first = a == 0 ? f.rows[0].yaw : a == 1 ? f.rows[0].pitch : f.rows[0].rotate;
        const double last = a == 0 ? f.rows[8].yaw : a == 1 ? f.rows[8].pitch : f.rows[8].rotate;
        f.lowest[a] = std::min(first, last);
        f.highest[a] = std::max(first, last);
        f.spread[a] = last - first;
    }
    return f;
}

struct reach_fixture {
    channel_context &ctx;
    const path_config &config;
};

reach_fixture controller_channel(unsigned ch)
{
    eis_setup_info s = plain_record(ch);
    EXPECT_EQ(eis_setup_mc(ch, &s), 0);
    const eis_path_setup p = controller(0);
    EXPECT_EQ(eis_set_path_mc(ch, &p), 0);
    return {channel_table[ch], channel_table[ch].setup().path};
}

// Whether the channel's own search gives frame f a full window with the
// outputs at o.
bool search_fits(channel_context &ctx, const path_frame &f, const double (&o)[3])
{
    angle_triple rows[EIS_MAX_SAMPLES];
    for (int32_t i = 0; i < f.count; ++i)
        rows[i] = {f.rows[i].yaw - o[0], f.rows[i].pitch - o[1], f.rows[i].rotate - o[2]};
    frame_window w{};
    return searched_window_fits(ctx, rows, f.count, w);
}

// The model's box against the search's over corrections with rolling shutter
// and roll: no edge of the search's lies further out than the margin.
TEST(path_reach, the_model_holds_the_search_box_within_the_margin)
{
    const reach_fixture r = controller_channel(2);
    uint32_t seed = 1;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0 * 2.0 - 1.0;
    };
    const double rest[3] = {0.0, 0.0, 0.0};
    for (int n = 0; n < 100; ++n) {
        const path_frame f = spread_frame(r.ctx.frame.focal_length_px, {0.1 * rnd(), 0.06 * rnd(), 0.02 * rnd()},
                                          {0.01 * rnd(), 0.01 * rnd(), 0.005 * rnd()});
        const frame_window m = predicted_box(r.config.reach, f, rest).box;
        rotation_records rotation{};
        build_rotation_records(r.ctx.setup().geometry, f.rows, f.count, rotation);
        const warp_inputs in{r.ctx.setup().lens, r.ctx.setup().geometry, r.ctx.setup().timing, r.ctx.frame,
                             rotation};
        worker_results &halves = r.ctx.warp.workers;
        compute_vcoord_half(in, r.ctx.warp.ver_grid, r.ctx.warp, halves.top_half_bounds, grid_half::top);
        compute_vcoord_half(in, r.ctx.warp.ver_grid, r.ctx.warp, halves.bottom_half_bounds, grid_half::bottom);
        const frame_window b = combine_halves(halves);
        const double m_px = r.config.reach.margin_px;
        EXPECT_GE(b.top, m.top - m_px) << n;
        EXPECT_LE(b.bottom, m.bottom + m_px) << n;
        EXPECT_GE(b.left, m.left - m_px) << n;
        EXPECT_LE(b.right, m.right + m_px) << n;
    }
}

// At either end of a frame's tube the channel's own search gives a full
// window; well beyond it (past the alignment's rounding) it does not.
TEST(path_reach, tube_ends_are_the_search_reach)
{
    const reach_fixture r = controller_channel(2);
    const float focal = r.ctx.frame.focal_length_px;
    struct tube_case {
        const char *what;
        angle_triple spread;
        double roll;
    };
    const tube_case cases[] = {
        {"still rows", {0.0, 0.0, 0.0}, 0.0},
        {"rolling shutter stretch", {0.01, 0.012, 0.0}, 0.0},
        {"rolling shutter squeeze", {-0.01, -0.012, 0.0}, 0.0},
        {"rolled", {0.0, 0.0, 0.0}, 0.02},
    };
    for (const tube_case &c : cases) {
        const path_frame f = spread_frame(focal, {0.0, 0.0, c.roll}, c.spread);
        for (int axis = 0; axis < 2; ++axis) {
            double o[3] = {0.0, 0.0, 0.0};
            const axis_interval t = window_tube(r.config, f, axis, o, true);
            EXPECT_LT(t.lo, 0.0) << c.what;
            EXPECT_GT(t.hi, 0.0) << c.what;
            // Past the end by the margin, a row step of the height's rounding
            // and the 8-pixel edge grid.
            const double beyond = (axis == 0 ? 28.0 : 48.0) / focal;
            auto at = [&](double v) {
                o[axis] = v;
                return search_fits(r.ctx, f, o);
            };
            for (double end : {t.lo, t.hi}) {
                EXPECT_TRUE(at(end)) << c.what << " axis " << axis << " at " << end;
                EXPECT_FALSE(at(end + (end < 0.0 ? -beyond : beyond))) << c.what << " axis " << axis << " beyond " << end;
            }
        }
    }
}

} // namespace
