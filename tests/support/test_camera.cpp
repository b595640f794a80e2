/*
 * Paced frame sources and warp sinks that the tests hand to the library as plain callbacks. A
 * fetch callback blocks until step(), post_frame() or the free-running period makes a frame due,
 * fills the record from the camera's settings and then counts the fetch. A warp callback stores
 * what it was given and then counts it. Both counters are raised last, so a test that polls them
 * finds the matching data in place. lock_ guards the pacing state and record_lock the stored
 * structs, while the atomics need neither.
 */
#include "test_camera.h"

#include <chrono>
#include <cstring>

test_camera cameras[EIS_MAX_CHANNELS];

namespace {

// A wait for a frame gives up after this long, so that a close (which waits
// for the callback in progress) never hangs on a held camera.
constexpr auto give_up = std::chrono::milliseconds(20);

template <unsigned ch> int32_t get_stat(eis_stat_record *stat, double *frame_time_ms)
{
    test_camera &cam = cameras[ch];
    if (!cam.wait_frame())
        return -1;
    stat->sample_count = cam.sample_count;
    *frame_time_ms = 10.0;
    cam.fetched.fetch_add(1);
    return 0;
}

template <unsigned ch> int32_t get_stat_mc(eis_stat_record *stat, eis_stat_control *control)
{
    test_camera &cam = cameras[ch];
    // An injected failure is taken before the wait, so it returns at once and uses up no released
    // frame.
    if (cam.fail_next.load() > 0) {
        cam.fail_next.fetch_sub(1);
        return -1;
    }
    if (!cam.wait_frame())
        return -1;
    cam.control_channel = control->channel;
    {
        // Copied before filter_scale_yaw is overwritten below, so seen_tuning holds what the
        // caller passed in.
        std::lock_guard<std::mutex> g(cam.record_lock);
        cam.seen_tuning = control->tuning;
    }
    stat->sample_count = cam.sample_count;
    control->frame_time_ms = 10.0f;
    control->focal_length = cam.focal_length;
    if (cam.filter_scale_yaw != 0)
        control->tuning.filter_scale_yaw = cam.filter_scale_yaw;
    // Tags start at 1 after a reset and equal the count that fetched reaches below: the third
    // successful fetch returns tag 3.
    uint32_t tag = cam.fetched.load() + 1;
    control->frame_tag = tag;
    cam.last_tag = tag;
    cam.fetched.fetch_add(1);
    return 0;
}

void record_warp(test_camera &cam, const warp_descriptor *warp)
{
    if (warp->enable != 1 || warp->ver_table_info.table_offset != 0x6000 ||
        warp->hor_table_info.table_offset != 0)
        cam.bad_warps.fetch_add(1);
    {
        std::lock_guard<std::mutex> g(cam.record_lock);
        cam.last_warp = *warp;
        cam.warp_thread = std::this_thread::get_id();
    }
    cam.warps.fetch_add(1);
}

template <unsigned ch> int32_t apply_warp(warp_descriptor *warp)
{
    record_warp(cameras[ch], warp);
    return 0;
}

template <unsigned ch> int32_t apply_warp_mc(warp_descriptor *warp, eis_apply_info *info)
{
    test_camera &cam = cameras[ch];
    cam.warp_tag = info->frame_tag;
    cam.warp_channel = info->channel;
    record_warp(cam, warp);
    return 0;
}

template <typename F, F... fs> F pick(unsigned ch)
{
    // One instance per channel, in channel order; ch is not checked and must be below the number
    // of functions listed.
    static const F table[] = {fs...};
    return table[ch];
}

} // namespace

bool test_camera::wait_frame()
{
    std::unique_lock<std::mutex> hold_lock(lock_);
    if (free_running_) {
        unsigned period = period_us_;
        // Unlocked before the sleep, so that hold() and step() need not wait out the period.
        hold_lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(period));
        return true;
    }
    if (!due_.wait_for(hold_lock, give_up, [this] { return released_ > 0 || free_running_; }))
        return false;
    // run_free() can end the wait with nothing released; the check keeps the unsigned count from
    // wrapping below zero.
    if (released_ > 0)
        --released_;
    return true;
}

void test_camera::run_free(unsigned period_us)
{
    std::lock_guard<std::mutex> g(lock_);
    free_running_ = true;
    period_us_ = period_us;
    due_.notify_all();
}

void test_camera::hold()
{
    std::lock_guard<std::mutex> g(lock_);
    free_running_ = false;
    released_ = 0;
}

void test_camera::step(unsigned frames)
{
    std::lock_guard<std::mutex> g(lock_);
    released_ += frames;
    due_.notify_all();
}

void test_camera::post_frame()
{
    std::lock_guard<std::mutex> g(lock_);
    // Set, not added as in step(): two posts without a fetch between them leave one frame due.
    released_ = 1;
    due_.notify_all();
}

bool test_camera::wait_fetched(unsigned n)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (fetched.load() < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void test_camera::reset()
{
    // hold() has let go of lock_ before record_lock is taken below, so the two are not held
    // together.
    hold();
    sample_count = 0;
    focal_length = 0;
    filter_scale_yaw = 0;
    fail_next = 0;
    fetched = 0;
    last_tag = 0;
    control_channel = 255;
    warps = 0;
    bad_warps = 0;
    warp_tag = 0;
    warp_channel = 255;
    std::lock_guard<std::mutex> g(record_lock);
    seen_tuning = eis_tuning_block{};
    warp_thread = std::thread::id();
    std::memset(&last_warp, 0, sizeof last_warp);
}

eis_get_stat_fn camera_get_stat(unsigned ch)
{
    return pick<eis_get_stat_fn, get_stat<0>, get_stat<1>, get_stat<2>, get_stat<3>>(ch);
}
eis_get_stat_mc_fn camera_get_stat_mc(unsigned ch)
{
    return pick<eis_get_stat_mc_fn, get_stat_mc<0>, get_stat_mc<1>, get_stat_mc<2>, get_stat_mc<3>>(ch);
}
eis_apply_warp_fn camera_apply_warp(unsigned ch)
{
    return pick<eis_apply_warp_fn, apply_warp<0>, apply_warp<1>, apply_warp<2>, apply_warp<3>>(ch);
}
eis_apply_warp_mc_fn camera_apply_warp_mc(unsigned ch)
{
    return pick<eis_apply_warp_mc_fn, apply_warp_mc<0>, apply_warp_mc<1>, apply_warp_mc<2>, apply_warp_mc<3>>(
        ch);
}
