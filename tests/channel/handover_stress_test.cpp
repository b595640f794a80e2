// Open and close four channels from four application threads at once, with
// cameras that post a frame every few hundred microseconds and closes that
// land anywhere in the cycle. The warp callback must only ever see a whole
// descriptor, never overlap itself, and every close must return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "eis_mc.h"
#include "support/test_setup.h"

namespace {

constexpr int cycles_per_channel = 1000;

test_tables tables[EIS_MAX_CHANNELS];

struct channel_probe {
    std::mutex lock;
    std::condition_variable frame_ready;
    bool frame = false;
    bool stop = false;
    std::atomic<int> in_callback{0};
    std::atomic<unsigned> warps{0};
    std::atomic<unsigned> fetches{0};
    std::atomic<unsigned> faults{0};
    uint32_t tag = 0; // generation thread only
};

channel_probe probes[EIS_MAX_CHANNELS];

template <unsigned ch> int32_t get_stat(eis_stat_record *stat, eis_stat_control *control)
{
    channel_probe &p = probes[ch];
    std::unique_lock<std::mutex> hold(p.lock);
    // A camera: block until the next frame's statistics are posted.
    if (!p.frame_ready.wait_for(hold, std::chrono::milliseconds(50), [&] { return p.frame || p.stop; }))
        return -1;
    p.frame = false;
    hold.unlock();
    stat->sample_count = 10;
    control->frame_time_ms = 5.0f;
    control->frame_tag = ++p.tag;
    p.fetches.fetch_add(1);
    return 0;
}

template <unsigned ch> int32_t apply_warp(warp_descriptor *warp, eis_apply_info *info)
{
    channel_probe &p = probes[ch];
    if (p.in_callback.fetch_add(1) != 0)
        p.faults.fetch_add(1);
    // Every delivery is one whole state: the pass-through warp of the
    // set-up's first close, the default window, or a full warp with both
    // tables on and its window inside the pre-main picture.
    bool passthrough = warp->input_width == 1920 && warp->input_height == 1080 && warp->input_offset_x == 0 &&
                       warp->hor_table_info.enable == 0 && warp->ver_table_info.enable == 0;
    bool default_window = warp->input_width == 1536 && warp->input_height == 864 &&
                          warp->input_offset_x == 192 && warp->input_offset_y == 108 &&
                          warp->hor_table_info.enable == 0 && warp->ver_table_info.enable == 0;
    bool full = warp->hor_table_info.enable == 1 && warp->ver_table_info.enable == 1 &&
                warp->input_offset_x + warp->input_width <= 1920 &&
                warp->input_offset_y + warp->input_height <= 1080;
    bool whole = warp->enable == 1 && warp->output_width == 1920 && warp->output_height == 1080 &&
                 warp->ver_table_info.table_offset == 0x6000 && warp->hor_table_info.table_offset == 0 &&
                 info->channel == ch && (passthrough || default_window || full);
    if (!whole)
        p.faults.fetch_add(1);
    p.warps.fetch_add(1);
    p.in_callback.fetch_sub(1);
    return 0;
}

eis_get_stat_mc_fn const stat_fns[] = {get_stat<0>, get_stat<1>, get_stat<2>, get_stat<3>};
eis_apply_warp_mc_fn const warp_fns[] = {apply_warp<0>, apply_warp<1>, apply_warp<2>, apply_warp<3>};

void post_frames(channel_probe &p, unsigned period_us)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(period_us));
        std::lock_guard<std::mutex> hold(p.lock);
        if (p.stop)
            return;
        p.frame = true;
        p.frame_ready.notify_all();
    }
}

void drive_channel(unsigned ch, unsigned seed, std::atomic<int> &failures)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> open_for_us(0, 3000);
    eis_setup_info s = make_test_setup(static_cast<uint8_t>(ch), tables[ch]);
    s.eis_get_stat_mc = stat_fns[ch];
    s.eis_apply_warp_mc = warp_fns[ch];
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    if (eis_setup_mc(ch, &s) != 0 || eis_close_mc(ch) != 0) {
        failures.fetch_add(1);
        return;
    }
    for (int i = 0; i < cycles_per_channel; ++i) {
        if (eis_open_mc(ch) != 0)
            failures.fetch_add(1);
        if (i % 3 == 0)
            eis_enable_mc(ch, static_cast<uint32_t>(i & 1));
        std::this_thread::sleep_for(std::chrono::microseconds(open_for_us(rng)));
        if (eis_close_mc(ch) != 0)
            failures.fetch_add(1);
    }
}

TEST(handover, four_channels_open_and_close_under_a_blocking_camera)
{
    unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::printf("seed %u\n", seed);
    std::vector<std::thread> cameras;
    for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch)
        cameras.emplace_back(post_frames, std::ref(probes[ch]), 150 + 100 * ch);

    std::atomic<int> failures{0};
    std::vector<std::thread> apps;
    for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch)
        apps.emplace_back(drive_channel, ch, seed + ch, std::ref(failures));
    for (std::thread &t : apps)
        t.join();

    for (channel_probe &p : probes) {
        std::lock_guard<std::mutex> hold(p.lock);
        p.stop = true;
        p.frame_ready.notify_all();
    }
    for (std::thread &t : cameras)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch) {
        EXPECT_EQ(probes[ch].faults.load(), 0u) << "channel " << ch;
        // Frames flowed: each run delivers the close-time warp at least.
        EXPECT_GE(probes[ch].warps.load(), static_cast<unsigned>(cycles_per_channel)) << "channel " << ch;
        EXPECT_GT(probes[ch].fetches.load(), 0u) << "channel " << ch;
    }
}

} // namespace
