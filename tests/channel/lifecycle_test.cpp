// The state rules of the entry points and the channel's threads: open,
// enable, close, the hand-over, the close-time warp and re-opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_context.h"
#include "channel/frame_loop.h"
#include "channel/vcoord_workers.h"
#include "channel/warp_apply.h"
#include "shared/threads.h"
#include "support/log_capture.h"
#include "support/task_view.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

// Each channel has its own grid buffers, indexed by channel number. Tests read them directly to
// see whether a closed or re-opened channel still holds the same table contents.
test_tables tables[EIS_MAX_CHANNELS];

// Selects the callback pair a record gets. Only the extended pair passes an info block with the
// frame tag, so tests that check tags use extended.
enum class stat_form { plain, extended };

eis_setup_info record(unsigned ch, stat_form form = stat_form::plain)
{
    eis_setup_info s = make_test_setup(static_cast<uint8_t>(ch), tables[ch]);
    if (form == stat_form::plain) {
        s.eis_get_stat = camera_get_stat(ch);
        s.eis_apply_warp = camera_apply_warp(ch);
    } else {
        s.eis_get_stat_mc = camera_get_stat_mc(ch);
        s.eis_apply_warp_mc = camera_apply_warp_mc(ch);
    }
    return s;
}

// The channel table, cameras, captured lines and create_thread are globals that outlive a test, so
// the hooks bring them back to a known state. Neither hook undoes a set-up: channels_never_set_up
// needs a process in which no earlier test has set up a channel.
class lifecycle : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (test_camera &cam : cameras)
            cam.reset();
        clear_captured_lines();
    }
    void TearDown() override
    {
        for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch) {
            cameras[ch].run_free(100);
            // Closing is not neutral on a channel that is not running: it delivers a warp if the
            // set-up asked for one at close, and waits at least 10 ms if there was no set-up. Such
            // channels are skipped.
            if (has_flag(channel_table[ch].life, flag_running))
                eis_close_mc(ch);
        }
        // Also covers a test that an ASSERT ended while fail_one_body was still installed, which
        // would otherwise make thread creation fail in later tests.
        create_thread = real_create;
    }

    // Sets up a channel whose descriptor can be delivered: the close-time
    // warp leaves the whole pre-main picture as input window.
    void set_up_deliverable(unsigned ch, stat_form form)
    {
        eis_setup_info s = record(ch, form);
        s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
        ASSERT_EQ(eis_setup_mc(ch, &s), 0);
        ASSERT_EQ(eis_close_mc(ch), 0);
        // The close has just delivered one warp. The reset takes the camera's count back to 0, so
        // that a test's n-th delivery reads as n.
        cameras[ch].reset();
    }

    // Read when the fixture object is built, which gtest does anew for each test. It holds the
    // real function only because TearDown puts that back every time.
    int (*real_create)(pthread_t *, thread_body, void *) = create_thread;
};

// Reads the name of each thread of this process from /proc. Being a set, it merges equal names, so
// count() on the result tells present from absent and not how many threads share a name.
std::set<std::string> thread_names()
{
    std::set<std::string> names;
    DIR *dir = opendir("/proc/self/task");
    while (dirent *entry = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread that ends between readdir and the open has no readable comm and is skipped, as
        // is the entry for the directory itself. The parent entry gives the main thread's name a
        // second time, which the set absorbs.
        if (std::getline(comm, name))
            names.insert(name);
    }
    closedir(dir);
    return names;
}

TEST_F(lifecycle, channels_never_set_up)
{
    for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch) {
        // The close line expected below has the same text for every channel, so a line left from
        // the previous round would satisfy the check.
        clear_captured_lines();
        EXPECT_EQ(eis_open_mc(ch), -2);
        EXPECT_TRUE(captured(log_level::error, "eis_open_mc",
                             "EIS has not be setup for channel " + std::to_string(ch) + ".\n"));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(eis_close_mc(ch), 0);
        // A close without a set-up still takes its time: at least 10 ms pass before it returns 0.
        // The steady clock keeps the measurement free of wall-clock changes.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
        EXPECT_TRUE(captured(log_level::error, "eis_close_mc", "EIS not inited for channel 0.\n"));
        EXPECT_EQ(eis_enable_mc(ch, 1), -2);
    }
}

TEST_F(lifecycle, bad_channel_numbers_and_null_outputs_are_refused)
{
    eis_setup_info s = record(0);
    eis_vibrate_frequency freq{};
    // Valid numbers are 0 to 3, so 4 is the first one outside. 0xFFFFFFFF would be -1 if it were
    // taken as signed, and would then pass a plain "less than 4" test.
    for (uint32_t ch : {4u, 5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(eis_setup_mc(ch, &s), -2);
        EXPECT_EQ(eis_open_mc(ch), -2);
        EXPECT_EQ(eis_close_mc(ch), -2);
        EXPECT_EQ(eis_enable_mc(ch, 1), -2);
        EXPECT_EQ(eis_get_vibrate_frequency_mc(ch, &freq), -2);
    }
    EXPECT_TRUE(captured(log_level::error, "eis_open_mc", "Channel 4 is out of range (0 to 3).\n"));
    EXPECT_EQ(eis_version(nullptr), -2);
    // With detection off the query returns -2 as well. Switching it on leaves the null pointer as
    // the cause of the -2 below.
    s.vibration_detect = 1;
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    EXPECT_EQ(get_vibrate_frequency(nullptr), -2);
}

TEST_F(lifecycle, version_record)
{
    eis_version_info v;
    // The filler makes any byte that eis_version leaves unwritten show up in the comparisons
    // below.
    std::memset(&v, 0xAB, sizeof v);
    ASSERT_EQ(eis_version(&v), 0);
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 13u);
    EXPECT_EQ(v.patch, 0u);
    EXPECT_EQ(v.date, 0x20210506u);
    // The initialiser pads the array with zeros, and the comparison spans all 64 bytes, so the
    // unused tail of the description must be zero too.
    char expected[64] = "Kestralon K9 EIS Library for All Channels";
    EXPECT_EQ(std::memcmp(v.description, expected, sizeof expected), 0);
}

TEST_F(lifecycle, vibration_frequency_query)
{
    eis_setup_info s = record(2);
    ASSERT_EQ(eis_setup_mc(2, &s), 0);
    // Non-zero start values show both outcomes: a refused query leaves pitch at 1, while a
    // successful one overwrites all four fields, the reserved 4 included.
    eis_vibrate_frequency freq = {1.0f, 2.0f, 3.0f, 4};
    EXPECT_EQ(eis_get_vibrate_frequency_mc(2, &freq), -2);
    EXPECT_TRUE(captured(log_level::error, "eis_get_vibrate_frequency_mc",
                         "Channel 2: vibration frequency detect is NOT enabled\n"));
    EXPECT_EQ(freq.pitch, 1.0f);

    s.vibration_detect = 1;
    ASSERT_EQ(eis_setup_mc(2, &s), 0);
    ASSERT_EQ(eis_get_vibrate_frequency_mc(2, &freq), 0);
    EXPECT_EQ(freq.pitch, 0.0f);
    EXPECT_EQ(freq.yaw, 0.0f);
    EXPECT_EQ(freq.rotate, 0.0f);
    EXPECT_EQ(freq.reserved, 0u);

    // What the detector found stays until a set-up gets as far as the wipe:
    // a refused record changes nothing, a new set-up starts again from 0, an
    // initialisation that fails switches detection off.
    auto detected = [](float pitch, float yaw, float rotate) {
        // Plays the detector's part by writing into the record that vib_readout currently selects.
        // The channel is not open here, so none of its threads competes for it.
        vibration_frequencies &f = current_frequencies(channel_table[2].vib_readout);
        f.vib_freq[vib_pitch] = pitch;
        f.vib_freq[vib_yaw] = yaw;
        f.vib_freq[vib_rotate] = rotate;
    };
    // Three different values, so that a query that mixed up the axes would fail.
    detected(4.0f, 5.0f, 6.0f);
    eis_setup_info refused = s;
    // A frame rate of 0 is turned down with -1 before anything is wiped, so the query still
    // returns 4, 5 and 6.
    refused.vin_frame_rate = 0.0;
    ASSERT_EQ(eis_setup_mc(2, &refused), -1);
    ASSERT_EQ(eis_get_vibrate_frequency_mc(2, &freq), 0);
    EXPECT_EQ(freq.pitch, 4.0f);
    EXPECT_EQ(freq.yaw, 5.0f);
    EXPECT_EQ(freq.rotate, 6.0f);

    ASSERT_EQ(eis_setup_mc(2, &s), 0);
    ASSERT_EQ(eis_get_vibrate_frequency_mc(2, &freq), 0);
    EXPECT_EQ(freq.pitch, 0.0f);
    EXPECT_EQ(freq.yaw, 0.0f);
    EXPECT_EQ(freq.rotate, 0.0f);

    // Planted again because the successful set-up above brought the values back to 0.
    detected(4.0f, 5.0f, 6.0f);
    eis_setup_info no_callback = s;
    // A missing warp callback is found later than a bad frame rate and gives -2, not -1. By then
    // the old state is gone, and detection stays off although the record asks for it.
    no_callback.eis_apply_warp = nullptr;
    ASSERT_EQ(eis_setup_mc(2, &no_callback), -2);
    EXPECT_EQ(eis_get_vibrate_frequency_mc(2, &freq), -2);
}

TEST_F(lifecycle, open_twice_setup_while_running_and_reopen)
{
    eis_setup_info s = record(1);
    ASSERT_EQ(eis_setup_mc(1, &s), 0);
    ASSERT_EQ(eis_enable_mc(1, 1), 0);
    ASSERT_EQ(eis_open_mc(1), 0);
    EXPECT_TRUE(captured(log_level::info, "eis_open_mc", "Open EIS for channel 1.\n"));
    pthread_t gen = channel_table[1].life.gen_thread;
    EXPECT_EQ(eis_open_mc(1), 0);
    // An unchanged handle shows that the second open returned 0 without starting another
    // generation thread.
    EXPECT_EQ(channel_table[1].life.gen_thread, gen);

    EXPECT_EQ(eis_setup_mc(1, &s), -2);
    EXPECT_TRUE(captured(log_level::error, "eis_setup_mc", "Cannot setup EIS when it is running.\n"));
    // The refusal comes before any wipe: the enable given ahead of the open is still in force.
    EXPECT_TRUE(has_flag(channel_table[1].life, flag_warp_enabled));

    cameras[1].step(3);
    EXPECT_TRUE(cameras[1].wait_fetched(3));
    EXPECT_EQ(eis_close_mc(1), 0);
    EXPECT_TRUE(captured(log_level::info, "eis_close_mc", "Close EIS for channel 1.\n"));
    EXPECT_FALSE(has_flag(channel_table[1].life, flag_warp_enabled)); // close of a running channel clears it
    EXPECT_EQ(channel_table[1].life.gen_thread, pthread_t{});

    // Same set-up, threads again.
    ASSERT_EQ(eis_open_mc(1), 0);
    cameras[1].step(2);
    // The camera is not reset between the runs, so its count carries on: 3 records before the
    // close and 2 after it make 5.
    EXPECT_TRUE(cameras[1].wait_fetched(5));
    EXPECT_EQ(eis_close_mc(1), 0);

    ASSERT_EQ(eis_setup_mc(1, &s), 0);
    EXPECT_FALSE(has_flag(channel_table[1].life, flag_warp_enabled));
}

TEST_F(lifecycle, enable_takes_bit_zero_only)
{
    eis_setup_info s = record(3);
    ASSERT_EQ(eis_setup_mc(3, &s), 0);
    // Bit 0 alone decides: 3 is binary 11 and enables, 2 is binary 10 and disables. The values
    // alternate between on and off, so each call has to change the flag left by the one before.
    struct {
        uint32_t value;
        bool enabled;
    } cases[] = {{3, true}, {2, false}, {1, true}, {0xFFFFFFFE, false}};
    for (auto c : cases) {
        EXPECT_EQ(eis_enable_mc(3, c.value), 0);
        EXPECT_EQ(has_flag(channel_table[3].life, flag_warp_enabled), c.enabled) << c.value;
        EXPECT_TRUE(has_flag(channel_table[3].life, flag_set_up));
        EXPECT_FALSE(has_flag(channel_table[3].life, flag_running));
    }
}

TEST_F(lifecycle, thread_names_and_lines)
{
    eis_setup_info s = record(0);
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    ASSERT_EQ(eis_open_mc(0), 0);
    // The workers are created by the generation thread and not by eis_open_mc, so the names are
    // read only after a record has been fetched.
    cameras[0].step();
    ASSERT_TRUE(cameras[0].wait_fetched(1));
    std::set<std::string> names = thread_names();
    // Linux keeps at most 15 characters of a thread name, so generate_warp_vector appears as
    // generate_warp_v and bottom_half_vcoord as bottom_half_vco.
    for (const char *name : {"generate_warp_v", "set_eis_warp", "top_half_vcoord", "bottom_half_vco"})
        EXPECT_EQ(names.count(name), 1u) << name;
    // The end lines are written as the threads finish, so the close has to come before the lines
    // are checked.
    ASSERT_EQ(eis_close_mc(0), 0);

    const struct {
        const char *function;
        const char *text;
    } lines[] = {
        {"thread_generate_warp_vector", "Channel 0: generate_warp_vector start!\n"},
        {"thread_generate_warp_vector", "Channel 0: Create calc_vcoord threads successfully.\n"},
        {"thread_generate_warp_vector", "Channel 0: generate_warp_vector end!\n"},
        {"thread_set_eis_warp", "Channel 0: set_eis_warp begin!\n"},
        {"thread_set_eis_warp", "Channel 0: set_eis_warp end!\n"},
        {"thread_top_half_vcoord", "Channel 0 top_half_vcoord begin!\n"},
        {"thread_top_half_vcoord", "Channel 0 top_half_vcoord end!\n"},
        {"thread_bottom_half_vcoord", "Channel 0 bottom_half_vcoord begin!\n"},
        {"thread_bottom_half_vcoord", "Channel 0 bottom_half_vcoord end!\n"},
    };
    // Each line is looked up on its own. Their order is not checked, because the threads log
    // independently of each other.
    for (auto line : lines)
        EXPECT_TRUE(captured(log_level::debug, line.function, line.text)) << line.text;
}

TEST_F(lifecycle, disabled_channel_fetches_and_hands_over_without_delivering_an_empty_window)
{
    eis_setup_info s = record(0);
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    ASSERT_EQ(eis_open_mc(0), 0);
    cameras[0].step(4);
    ASSERT_TRUE(cameras[0].wait_fetched(4));
    cameras[0].run_free(100);
    ASSERT_EQ(eis_close_mc(0), 0);
    // The channel was never enabled and its set-up asked for no warp at close, so the input window
    // stays empty. Each hand-over then ends in the "Input invalid." line and not in the callback.
    EXPECT_EQ(cameras[0].warps.load(), 0u);
    // A lower bound, since the camera runs free before the close and more than the four stepped
    // records may arrive.
    EXPECT_GE(count_captured("Input invalid.\n"), 4);
}

TEST_F(lifecycle, close_time_warp_without_open)
{
    eis_setup_info s = record(2, stat_form::extended);
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    // Differs from the 1920 x 1080 output, so the checks can tell which size the input window is
    // taken from.
    s.premain = {2000, 1200};
    ASSERT_EQ(eis_setup_mc(2, &s), 0);
    channel_table[2].output.descriptor.reserved0[0] = 0x5A; // the leading reserved bytes are left alone
    // A leftover tag. The close-time warp must go out with tag 0, not with this 99.
    channel_table[2].apply_info.frame_tag = 99;
    ASSERT_EQ(eis_close_mc(2), 0);

    test_camera &cam = cameras[2];
    ASSERT_EQ(cam.warps.load(), 1u);
    // No apply thread exists without an open, so the callback runs on the thread that calls
    // eis_close_mc.
    EXPECT_EQ(cam.warp_thread, std::this_thread::get_id());
    EXPECT_EQ(cam.warp_channel.load(), 2u);
    EXPECT_EQ(cam.warp_tag.load(), 0u);
    // Starts zeroed, so each field not set below, the table enables, rows and columns among them,
    // must be 0 in the delivered warp.
    warp_descriptor expected{};
    expected.reserved0[0] = 0x5A;
    expected.enable = 1;
    expected.input_width = 2000;
    expected.input_height = 1200;
    expected.output_width = 1920;
    expected.output_height = 1080;
    expected.ver_table_info.table_offset = 0x6000;
    EXPECT_EQ(std::memcmp(&cam.last_warp, &expected, sizeof expected), 0);

    // Afterwards the grids are back; the input window stays the whole picture.
    const warp_descriptor &w = channel_table[2].output.descriptor;
    // The delivered copy had 0 columns and 0 rows. The live descriptor must have its grid sizes
    // back, or a later open would work with empty grids.
    EXPECT_EQ(w.hor_table_info.cols, 31);
    EXPECT_EQ(w.hor_table_info.grid_code, 0x03);
    EXPECT_EQ(w.hor_table_info.rows, 0);
    EXPECT_EQ(w.ver_table_info.rows, 35);
    EXPECT_EQ(w.ver_table_info.grid_code, 0x23);
    EXPECT_EQ(w.input_width, 2000u);

    // Without the option there is no close-time delivery.
    s.filter_flags = 0;
    ASSERT_EQ(eis_setup_mc(2, &s), 0);
    ASSERT_EQ(eis_close_mc(2), 0);
    EXPECT_EQ(cam.warps.load(), 1u);
}

TEST_F(lifecycle, each_fetch_delivers_the_previous_record_tag)
{
    // Gives the channel a non-empty window, without which the apply thread would drop the
    // hand-over and the callback would never see a tag.
    set_up_deliverable(0, stat_form::extended);
    ASSERT_EQ(eis_open_mc(0), 0);
    test_camera &cam = cameras[0];
    for (unsigned n = 1; n <= 5; ++n) {
        cam.step();
        ASSERT_TRUE(cam.wait_fetched(n));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Delivery happens on the apply thread and may lag behind the fetch, so the count is
        // polled for up to 2 seconds. Waiting before the next step keeps one delivery per record.
        while (cam.warps.load() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_EQ(cam.warps.load(), n);
        // Record 1 releases the warp held since before the open, with tag 0; record 5 releases the
        // one with tag 4.
        EXPECT_EQ(cam.warp_tag.load(), n - 1); // record n releases the warp of record n - 1
        EXPECT_EQ(cam.warp_channel.load(), 0u);
    }
    EXPECT_EQ(cam.control_channel.load(), 0u);
    EXPECT_EQ(cam.bad_warps.load(), 0u);
}

// The cycle goes on while the apply thread delivers, but the application's
// own integrators still never run during the channel's warp callback: a slow
// callback would otherwise overlap them on almost every frame.
std::atomic<bool> in_slow_warp{false};
// Counts integrator calls that found a warp callback in progress; the test wants it to stay 0.
std::atomic<unsigned> integrator_overlaps{0};
std::atomic<unsigned> slow_warps{0};

// The flag is up for the whole 2 ms sleep, and the count rises only after it is down again.
// Whoever sees 20 therefore knows that the twentieth callback has left its marked section.
int32_t slow_warp(warp_descriptor *)
{
    in_slow_warp.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    in_slow_warp.store(false);
    slow_warps.fetch_add(1);
    return 0;
}

int32_t watching_integrator(double *angle, const eis_gyro_sample *)
{
    // Slow as well, so that the apply thread reaches its callback meanwhile.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    // Looked at after the sleep, so a callback that began while this call was under way counts as
    // an overlap.
    if (in_slow_warp.load())
        integrator_overlaps.fetch_add(1);
    *angle = 0.0;
    return 0;
}

TEST_F(lifecycle, own_integrators_never_run_during_the_warp_callback)
{
    eis_setup_info s = record(2);
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    s.eis_apply_warp = slow_warp;
    s.yaw_integrator = watching_integrator;
    ASSERT_EQ(eis_setup_mc(2, &s), 0);
    // Same preparation as set_up_deliverable, written out because the record needs its own
    // callbacks. This close already runs slow_warp once, which is why the counters are zeroed only
    // afterwards.
    ASSERT_EQ(eis_close_mc(2), 0);
    cameras[2].reset();
    cameras[2].sample_count = 10;
    slow_warps = 0;
    integrator_overlaps = 0;
    ASSERT_EQ(eis_open_mc(2), 0);
    for (unsigned n = 1; n <= 20; ++n) {
        cameras[2].step();
        ASSERT_TRUE(cameras[2].wait_fetched(n));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (slow_warps.load() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // One callback per record, the first included: it delivers the pass-through window that the
    // close left behind.
    EXPECT_EQ(slow_warps.load(), 20u);
    EXPECT_EQ(integrator_overlaps.load(), 0u);
    cameras[2].run_free(100);
    ASSERT_EQ(eis_close_mc(2), 0);
}

TEST_F(lifecycle, control_record_exchange)
{
    eis_setup_info s = record(1, stat_form::extended);
    // Differs from the camera's 90, so each fetch shows whose block it was given: the first sees
    // 40 from the set-up, the second sees the 90 that the camera returned.
    s.filter_scale_yaw = 40;
    ASSERT_EQ(eis_setup_mc(1, &s), 0);
    test_camera &cam = cameras[1];
    cam.focal_length = 4000;
    cam.filter_scale_yaw = 90;
    cam.sample_count = 100;
    ASSERT_EQ(eis_open_mc(1), 0);
    cam.step();
    ASSERT_TRUE(cam.wait_fetched(1));
    {
        // The camera fills seen_tuning during a fetch on the generation thread, so it is read
        // under the camera's lock.
        std::lock_guard<std::mutex> g(cam.record_lock);
        EXPECT_EQ(cam.seen_tuning.filter_scale_yaw, 40); // the library's block goes in
    }
    cam.step();
    ASSERT_TRUE(cam.wait_fetched(2));
    {
        std::lock_guard<std::mutex> g(cam.record_lock);
        EXPECT_EQ(cam.seen_tuning.filter_scale_yaw, 90); // and the returned one is kept
    }
    cam.run_free(100);
    ASSERT_EQ(eis_close_mc(1), 0);

    // Read after the close, when the generation thread no longer writes the frame values.
    const channel_context &ctx = channel_table[1];
    // The focal length arrives in micrometres: 4000 divided by the pixel size of 2.0 gives 2000
    // pixels.
    EXPECT_EQ(ctx.frame.focal_length_px, 2000.0f); // pixel size 2.0 x 2.0
    EXPECT_EQ(ctx.frame.focal_length_um, 4000.0f);
    EXPECT_EQ(ctx.frame.frame_time_ms, 10.0);
    // The camera announced 100 samples; the count is cut to the limit of 56 and the error line
    // below reports it.
    EXPECT_EQ(ctx.frame.sample_count, 56);
    EXPECT_TRUE(captured(log_level::error, "thread_generate_warp_vector",
                         "Channel 1: sample_count 100 is above 56, only the first 56 samples are used.\n"));
}

TEST_F(lifecycle, failed_extended_fetch_delivers_the_current_warp_again)
{
    set_up_deliverable(3, stat_form::extended);
    test_camera &cam = cameras[3];
    cam.fail_next = 3;
    ASSERT_EQ(eis_open_mc(3), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cam.warps.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Three fetches fail, yet only one delivery is required: failures can follow each other faster
    // than the apply thread delivers, so several may share one warp.
    EXPECT_GE(cam.warps.load(), 1u);
    // No fetch has succeeded, so the deliveries can only stem from the failed ones.
    EXPECT_EQ(cam.fetched.load(), 0u);
}

TEST_F(lifecycle, reopened_channel_has_no_delivery_pending)
{
    // The window must be deliverable here. With an empty one, a wrong early hand-over would be
    // dropped before the callback and the count would stay 0 regardless.
    set_up_deliverable(2, stat_form::plain);
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(eis_open_mc(2), 0);
        // No frame yet: nothing may be delivered.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(cameras[2].warps.load(), 0u) << "run " << run;
        ASSERT_EQ(eis_close_mc(2), 0);
        // Each close delivers its own pass-through warp, which must not count in the next run.
        cameras[2].reset();
    }
}

TEST_F(lifecycle, reopened_channel_starts_with_workers_not_stopped)
{
    eis_setup_info s = record(1);
    ASSERT_EQ(eis_setup_mc(1, &s), 0);
    ASSERT_EQ(eis_open_mc(1), 0);
    ASSERT_EQ(eis_close_mc(1), 0);
    // Only the low four bits are compared; the rest of the word may hold anything. After the close
    // bits 2 and 3 are set, bits 0 and 1 clear.
    EXPECT_EQ(channel_table[1].life.worker_handshake.load() & 0xFu, 0xCu);
    ASSERT_EQ(eis_open_mc(1), 0);
    // The stop mark must be gone as soon as the open returns, or new workers could take the
    // previous stop for their own. The channel is left running for TearDown to close.
    EXPECT_EQ(channel_table[1].life.worker_handshake.load() & handshake_stopped, 0u);
}

// Takes the hand-over lock for the read because the apply thread reports while the test is
// polling.
bool delivery_reported(channel_lifecycle &life)
{
    pthread_mutex_lock(&life.handover_lock);
    const bool applied = life.warp_applied;
    pthread_mutex_unlock(&life.handover_lock);
    return applied;
}

// An apply thread that finds the channel stopping while `running` is still
// set has nothing to deliver: it reports, then sleeps, waking for nothing,
// until the close's signal after `running` is cleared ends it.
TEST_F(lifecycle, stopping_apply_thread_sleeps_until_the_close)
{
    eis_setup_info s = record(3);
    ASSERT_EQ(eis_setup_mc(3, &s), 0);
    channel_lifecycle &life = channel_table[3].life;
    // The test builds by hand the state that an open followed by a starting close would leave.
    // Without a generation thread, nothing else can wake the apply thread.
    pthread_cond_init(&life.warp_applied_cond, nullptr);
    pthread_cond_init(&life.warp_ready_cond, nullptr);
    life.warp_ready = false;
    life.warp_applied = false;
    life.worker_handshake.fetch_or(handshake_stopped);
    set_flag(life, flag_running);
    pthread_t apply = 0;
    ASSERT_EQ(pthread_create(&apply, nullptr, thread_set_eis_warp, &channel_table[3]), 0);
    name_thread(apply, "set_eis_warp");

    const task_view task = task_view::find("set_eis_warp");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Both conditions are needed: the thread may sleep before it has reported, and may still be
    // running just after it has.
    while (!(delivery_reported(life) && task.state() == 'S') && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    EXPECT_TRUE(delivery_reported(life));
    EXPECT_EQ(task.state(), 'S');
    const long long runs_before = task.runs();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A negative count cannot be compared, so the check for wake-ups is left out then.
    if (runs_before >= 0) {
        EXPECT_EQ(task.runs(), runs_before) << "the stopping apply thread woke up";
    }

    // Cleared before the signal: a thread woken while the flag is still set would go back to
    // sleep, and no second signal follows.
    clear_flag(life, flag_running);
    // Signalling under the lock keeps the signal from falling between the thread's check of its
    // condition and its wait, where it would be lost.
    pthread_mutex_lock(&life.handover_lock);
    pthread_cond_signal(&life.warp_ready_cond);
    pthread_mutex_unlock(&life.handover_lock);
    timespec limit{};
    // pthread_timedjoin_np takes an absolute time on the real-time clock, not a duration.
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 20;
    if (pthread_timedjoin_np(apply, nullptr, &limit) != 0) {
        ADD_FAILURE() << "the close's signal did not end the apply thread";
        // A thread that did not end still uses the channel, so going on would disturb later tests.
        // _Exit ends the process at once, without destructors or exit handlers.
        std::_Exit(1);
    }
    EXPECT_TRUE(captured(log_level::debug, "thread_set_eis_warp", "Channel 3: set_eis_warp end!\n"));
    EXPECT_EQ(cameras[3].warps.load(), 0u);
}

// The first record after a re-open already gets a warp computed, which
// the second record delivers.
TEST_F(lifecycle, enabled_channel_computes_a_warp_on_the_first_record_after_reopen)
{
    eis_setup_info s = record(1);
    ASSERT_EQ(eis_setup_mc(1, &s), 0);
    ASSERT_EQ(eis_open_mc(1), 0);
    ASSERT_EQ(eis_close_mc(1), 0);
    // Comes after the first close, because closing a running channel switches warp output off.
    ASSERT_EQ(eis_enable_mc(1, 1), 0);
    ASSERT_EQ(eis_open_mc(1), 0);
    cameras[1].step();
    ASSERT_TRUE(cameras[1].wait_fetched(1));
    cameras[1].step();
    ASSERT_TRUE(cameras[1].wait_fetched(2));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cameras[1].warps.load() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Exactly one: record 1 hands over the still empty window, which is dropped, and record 2
    // delivers the warp computed for record 1.
    EXPECT_EQ(cameras[1].warps.load(), 1u);
    cameras[1].run_free(100);
    ASSERT_EQ(eis_close_mc(1), 0);
    std::lock_guard<std::mutex> g(cameras[1].record_lock);
    EXPECT_NE(cameras[1].last_warp.input_width, 0u);
}

// A close switches warp output off. Opened again and not enabled, the
// channel hands out, every frame, the warp it holds unchanged: the close's
// pass-through with EIS_FILTER_RESET_WARP_ON_CLOSE, the last warp computed
// before the close without it.
TEST_F(lifecycle, reopened_channel_without_enable_hands_out_the_warp_it_holds)
{
    const unsigned ch = 3;
    for (uint16_t flags : {uint16_t{0}, uint16_t{EIS_FILTER_RESET_WARP_ON_CLOSE}}) {
        SCOPED_TRACE(flags);
        test_camera &cam = cameras[ch];
        cam.reset();
        cam.sample_count = 33;
        eis_setup_info s = record(ch);
        s.filter_flags = flags;
        ASSERT_EQ(eis_setup_mc(ch, &s), 0);
        ASSERT_EQ(eis_enable_mc(ch, 1), 0);
        ASSERT_EQ(eis_open_mc(ch), 0);
        cam.step(6);
        ASSERT_TRUE(cam.wait_fetched(6));
        cam.run_free(100);
        ASSERT_EQ(eis_close_mc(ch), 0);
        // A copy and not a reference, so that a change made during the second run shows up against
        // it. The table contents are copied for the same reason.
        const warp_descriptor held = channel_table[ch].output.descriptor;
        const std::vector<int16_t> held_hor(tables[ch].hor, tables[ch].hor + 64 * 48);
        // Without the option the computed warp survives the close, with its table on and a window
        // 1552 wide. With it the table is off and the window spans the full 1920.
        EXPECT_EQ(held.hor_table_info.enable, flags == 0 ? 1 : 0);
        EXPECT_EQ(held.input_width, flags == 0 ? 1552u : 1920u);

        cam.reset();
        cam.sample_count = 33;
        ASSERT_EQ(eis_open_mc(ch), 0);
        cam.step(5);
        ASSERT_TRUE(cam.wait_fetched(5));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (cam.warps.load() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Five records give five deliveries, the first one included, because the held window is
        // not empty.
        EXPECT_EQ(cam.warps.load(), 5u);
        {
            std::lock_guard<std::mutex> g(cam.record_lock);
            const warp_descriptor &w = cam.last_warp;
            EXPECT_EQ(w.input_offset_x, held.input_offset_x);
            EXPECT_EQ(w.input_offset_y, held.input_offset_y);
            EXPECT_EQ(w.input_width, held.input_width);
            EXPECT_EQ(w.input_height, held.input_height);
            EXPECT_EQ(w.hor_table_info.enable, held.hor_table_info.enable);
            EXPECT_EQ(w.ver_table_info.enable, held.ver_table_info.enable);
        }
        // The descriptor alone would not reveal rewritten grid values, so all 64 * 48 horizontal
        // elements are compared with the copy taken after the close.
        EXPECT_TRUE(std::equal(held_hor.begin(), held_hor.end(), tables[ch].hor));
        cam.run_free(100);
        ASSERT_EQ(eis_close_mc(ch), 0);
    }
}

// Thread creation that fails for one thread body: the generation and apply
// threads are created by the opener, the workers by the generation thread,
// so only the body tells which creation it is.
std::atomic<thread_body> failing_body{nullptr};
int fail_one_body(pthread_t *handle, thread_body body, void *argument)
{
    // Returns an error number as pthread_create does, EAGAIN being its code for lacking resources,
    // and starts no thread.
    if (body == failing_body.load())
        return EAGAIN;
    return pthread_create(handle, nullptr, body, argument);
}

TEST_F(lifecycle, failed_thread_creation_leaves_the_channel_set_up)
{
    eis_setup_info s = record(0);
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    for (thread_body body : {thread_generate_warp_vector, thread_set_eis_warp}) {
        failing_body = body;
        create_thread = fail_one_body;
        testing::internal::CaptureStderr();
        EXPECT_EQ(eis_open_mc(0), -2);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("pthread_create: "), std::string::npos) << err;
        EXPECT_FALSE(has_flag(channel_table[0].life, flag_running));
        EXPECT_TRUE(has_flag(channel_table[0].life, flag_set_up));
        // The generation handle must read as zero in both rounds, also when only the apply thread
        // could not be created.
        EXPECT_EQ(channel_table[0].life.gen_thread, pthread_t{});
    }
    create_thread = real_create;
    // Opens with the same set-up: after a failed open no new eis_setup_mc is needed.
    ASSERT_EQ(eis_open_mc(0), 0);
}

TEST_F(lifecycle, failed_worker_start_keeps_running_until_close)
{
    eis_setup_info s = record(0);
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    for (thread_body body : {thread_top_half_vcoord, thread_bottom_half_vcoord}) {
        failing_body = body;
        create_thread = fail_one_body;
        testing::internal::CaptureStderr();
        // Returns 0 although a worker will fail, because the generation thread creates the workers
        // only after it has started itself.
        ASSERT_EQ(eis_open_mc(0), 0);
        // Gives the generation thread time to run into the failure, so that the next check sees
        // the flag after it and not before.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_TRUE(has_flag(channel_table[0].life, flag_running));
        EXPECT_EQ(eis_close_mc(0), 0);
        std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 matches only at the start of the text, so this must be the first
        // output. The message ends in its own newline, which is why the colon before the error
        // text opens the next line.
        EXPECT_EQ(err.rfind("pthread_create calc_vcoord threads failed\n: ", 0), 0u) << err;
        // Both handles must be zero after the close, whichever of the two workers could not be
        // created.
        EXPECT_EQ(channel_table[0].life.top_half_thread, pthread_t{});
        EXPECT_EQ(channel_table[0].life.bottom_half_thread, pthread_t{});
        clear_captured_lines();
    }
}

// A failed join has no exit value; the line shows the join's error number.
TEST(worker_join, failure_line_shows_the_join_error)
{
    testing::internal::CaptureStdout();
    // ESRCH is 3 on Linux, which gives the last number of the line. 1234 is a made-up handle that
    // belongs to no thread of the test.
    report_failed_join("th_id_bot_half", static_cast<pthread_t>(1234), ESRCH);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read thread th_id_bot_half 1234 exit code = 3\n");
}

} // namespace
