// A set-up of a channel against the calls that other application threads
// make on the same channel meanwhile: the lock-free vibration query, enable,
// and open and close. Every record asks for vibration detection and every
// set-up that is not refused for a running channel succeeds, so a query or an
// enable that fails has seen the channel in the middle of a set-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "eis_mc.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

constexpr unsigned ch = 2;
constexpr int setup_rounds = 5000; // successful ones

test_tables tables;

TEST(setup_race, queries_enables_opens_and_closes_see_a_whole_channel)
{
    eis_setup_info s = make_test_setup(ch, tables);
    s.eis_get_stat = camera_get_stat(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    s.vibration_detect = 1;
    cameras[ch].run_free(200);
    clear_captured_lines();
    ASSERT_EQ(eis_setup_mc(ch, &s), 0);

    std::atomic<bool> stop{false};
    std::atomic<unsigned> queries{0}, failed_queries{0}, nonzero_frequencies{0};
    std::atomic<unsigned> enables{0}, failed_enables{0}, failed_opens{0}, failed_closes{0}, cycles{0};

    std::thread query([&] {
        while (!stop.load()) {
            eis_vibrate_frequency f{};
            if (eis_get_vibrate_frequency_mc(ch, &f) != 0)
                failed_queries.fetch_add(1);
            else if (f.pitch != 0.0f || f.yaw != 0.0f || f.rotate != 0.0f || f.reserved != 0)
                nonzero_frequencies.fetch_add(1); // the camera is still: 0 in every state
            queries.fetch_add(1);
        }
    });
    std::thread enable([&] {
        for (uint32_t k = 0; !stop.load(); ++k) {
            if (eis_enable_mc(ch, k & 1u) != 0)
                failed_enables.fetch_add(1);
            enables.fetch_add(1);
        }
    });
    std::thread open_close([&] {
        while (!stop.load()) {
            if (eis_open_mc(ch) != 0)
                failed_opens.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (eis_close_mc(ch) != 0)
                failed_closes.fetch_add(1);
            cycles.fetch_add(1);
            // Closed for a while: set-ups go through.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    int unexpected_setups = 0;
    for (int done = 0; done < setup_rounds && unexpected_setups == 0;) {
        const int32_t result = eis_setup_mc(ch, &s);
        if (result == 0)
            ++done;
        else if (result != -2) // -2: refused while the channel runs
            ++unexpected_setups;
        if (done % 500 == 0)
            clear_captured_lines();
    }
    stop = true;
    query.join();
    enable.join();
    open_close.join();

    EXPECT_EQ(unexpected_setups, 0);
    EXPECT_EQ(failed_queries.load(), 0u) << "of " << queries.load();
    EXPECT_EQ(nonzero_frequencies.load(), 0u);
    EXPECT_EQ(failed_enables.load(), 0u) << "of " << enables.load();
    EXPECT_EQ(failed_opens.load(), 0u);
    EXPECT_EQ(failed_closes.load(), 0u);
    // The storm really overlapped: set-ups between runs of the channel.
    EXPECT_GT(cycles.load(), 0u);
    EXPECT_GT(queries.load(), static_cast<unsigned>(setup_rounds));
}

} // namespace
