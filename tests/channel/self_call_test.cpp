// A callback that sets up, opens or closes its own channel: refused at once
// with -2 and one line, whichever callback makes the call (statistics,
// integrator, warp, or the close-time warp on the closing thread), and the
// channel goes on and still closes from the application. Switching warp
// output and calls for other channels stay allowed. Through the public
// header only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "eis_mc.h"
#include "support/log_capture.h"
#include "support/test_setup.h"

namespace {

constexpr unsigned ch = 1;
constexpr unsigned other_ch = 2;

enum class caller { none, statistics, integrator, warp, close_time_warp };

test_tables tables[EIS_MAX_CHANNELS];
eis_setup_info own_record;
eis_setup_info other_record;

// What the callback named by `calling` got from its calls, once.
std::atomic<caller> calling{caller::none};
std::atomic<bool> called{false};
int32_t close_result = 1, setup_result = 1, open_result = 1, enable_result = 1, other_setup_result = 1;
std::atomic<unsigned> fetches{0}, warps{0};

void call_own_channel(caller from)
{
    if (calling.load() != from || called.load())
        return;
    close_result = eis_close_mc(ch);
    setup_result = eis_setup_mc(ch, &own_record);
    open_result = eis_open_mc(ch);
    enable_result = eis_enable_mc(ch, 1);
    other_setup_result = eis_setup_mc(other_ch, &other_record);
    called = true;
}

int32_t get_stat(eis_stat_record *stat, eis_stat_control *control)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a camera at 1000 fps
    stat->sample_count = 33;
    control->frame_time_ms = 10.0f;
    control->frame_tag = fetches.fetch_add(1) + 1;
    call_own_channel(caller::statistics);
    return 0;
}

int32_t apply_warp(warp_descriptor *, eis_apply_info *info)
{
    warps.fetch_add(1);
    call_own_channel(info->frame_tag == 0 ? caller::close_time_warp : caller::warp);
    return 0;
}

int32_t integrate(double *, const eis_gyro_sample *)
{
    call_own_channel(caller::integrator);
    return 0;
}

int32_t idle_stat(eis_stat_record *, double *)
{
    return -1;
}
int32_t idle_warp(warp_descriptor *)
{
    return 0;
}

// Before the refusal these calls wait for themselves: a hang is a failure,
// reported instead of waiting for the test's time-out.
template <typename F> void within_seconds(int seconds, const char *what, F &&step)
{
    auto done = std::async(std::launch::async, std::forward<F>(step));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %d s: the channel is deadlocked\n", what, seconds);
        std::_Exit(1);
    }
    done.get();
}

class self_call : public ::testing::TestWithParam<caller> {
  protected:
    void SetUp() override
    {
        own_record = make_test_setup(ch, tables[ch]);
        own_record.eis_get_stat_mc = get_stat;
        own_record.eis_apply_warp_mc = apply_warp;
        own_record.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
        if (GetParam() == caller::integrator)
            own_record.yaw_integrator = integrate;
        other_record = make_test_setup(other_ch, tables[other_ch]);
        other_record.eis_get_stat = idle_stat;
        other_record.eis_apply_warp = idle_warp;
        calling = caller::none;
        called = false;
        close_result = setup_result = open_result = enable_result = other_setup_result = 1;
        fetches = 0;
        warps = 0;
        ASSERT_EQ(eis_setup_mc(ch, &own_record), 0);
        clear_captured_lines();
    }
};

TEST_P(self_call, is_refused_at_once_and_the_channel_goes_on)
{
    const caller from = GetParam();
    ASSERT_EQ(eis_enable_mc(ch, 1), 0);
    ASSERT_EQ(eis_open_mc(ch), 0);
    // The first delivery, of the set-up's descriptor, carries tag 0 as the
    // close-time warp does.
    within_seconds(5, "the first deliveries", [] {
        while (warps.load() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    calling = from;
    if (from == caller::close_time_warp) {
        within_seconds(5, "eis_close_mc", [] { EXPECT_EQ(eis_close_mc(ch), 0); });
    } else {
        within_seconds(5, "the callback's calls", [] {
            while (!called.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // The channel goes on: frames are fetched and warps delivered.
        const unsigned fetched = fetches.load(), delivered = warps.load();
        within_seconds(5, "the channel's next frames", [&] {
            while (fetches.load() < fetched + 5 || warps.load() < delivered + 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        within_seconds(5, "eis_close_mc", [] { EXPECT_EQ(eis_close_mc(ch), 0); });
    }
    ASSERT_TRUE(called.load());
    EXPECT_EQ(close_result, -2);
    EXPECT_EQ(setup_result, -2);
    EXPECT_EQ(open_result, -2);
    EXPECT_EQ(enable_result, 0);
    EXPECT_EQ(other_setup_result, 0);
    const std::string line = "Channel 1 can not be set up, opened or closed from its own callbacks.\n";
    EXPECT_TRUE(captured(log_level::error, "eis_close_mc", line));
    EXPECT_TRUE(captured(log_level::error, "eis_setup_mc", line));
    EXPECT_TRUE(captured(log_level::error, "eis_open_mc", line));
    EXPECT_EQ(count_captured(line), 3);

    // Closed: nothing more is fetched, and the channel opens and closes again.
    const unsigned fetched = fetches.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fetches.load(), fetched);
    calling = caller::none;
    EXPECT_EQ(eis_open_mc(ch), 0);
    within_seconds(5, "eis_close_mc", [] { EXPECT_EQ(eis_close_mc(ch), 0); });
    EXPECT_EQ(eis_close_mc(other_ch), 0);
}

INSTANTIATE_TEST_SUITE_P(callbacks, self_call,
                         ::testing::Values(caller::statistics, caller::integrator, caller::warp,
                                           caller::close_time_warp),
                         [](const ::testing::TestParamInfo<caller> &p) {
                             switch (p.param) {
                             case caller::statistics:
                                 return "statistics";
                             case caller::integrator:
                                 return "integrator";
                             case caller::warp:
                                 return "warp";
                             default:
                                 return "close_time_warp";
                             }
                         });

// The application's own calls are not affected by a callback's mark: the
// close-time warp's mark ends with the callback.
TEST(self_call_marks, end_with_the_close_time_warp)
{
    own_record = make_test_setup(ch, tables[ch]);
    own_record.eis_get_stat_mc = get_stat;
    own_record.eis_apply_warp_mc = apply_warp;
    own_record.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    calling = caller::none;
    ASSERT_EQ(eis_setup_mc(ch, &own_record), 0);
    ASSERT_EQ(eis_close_mc(ch), 0); // hands out the close-time warp on this thread
    EXPECT_EQ(eis_setup_mc(ch, &own_record), 0);
    EXPECT_EQ(eis_open_mc(ch), 0);
    EXPECT_EQ(eis_close_mc(ch), 0);
}

} // namespace
