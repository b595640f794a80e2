// Statistics sources that block like a camera, and warp sinks that record
// what they receive, one of each per channel (the callbacks carry no user
// pointer, so each channel has its own functions).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "eis_mc.h"

struct test_camera {
    // Stepped: a frame is due only when the test releases one with step().
    // Free-running: a frame is due every period_us.
    void run_free(unsigned period_us);
    void hold();
    void step(unsigned frames = 1);
    // A new frame is ready; one that was not fetched yet is dropped, as a
    // camera overwrites its statistics buffer.
    void post_frame();
    // Waits until the library has fetched at least n frames (or 2 s passed).
    bool wait_fetched(unsigned n);

    // What each fetch returns.
    std::atomic<uint32_t> sample_count{0};
    std::atomic<uint32_t> focal_length{0};     // extended form only
    std::atomic<uint16_t> filter_scale_yaw{0}; // extended form: written into the tuning block when non-zero
    std::atomic<int> fail_next{0};             // extended form: fetches that fail at once

    std::atomic<unsigned> fetched{0};
    std::atomic<uint32_t> last_tag{0}; // tag returned with the last fetch
    std::atomic<unsigned> control_channel{255};
    eis_tuning_block seen_tuning{}; // tuning block as the library passed it in (record_lock)

    // Warp sink.
    std::atomic<unsigned> warps{0};
    std::atomic<unsigned> bad_warps{0}; // deliveries that broke an invariant
    std::atomic<uint32_t> warp_tag{0};
    std::atomic<unsigned> warp_channel{255};
    std::thread::id warp_thread; // record_lock
    warp_descriptor last_warp{}; // record_lock
    std::mutex record_lock;

    // Blocks until a frame is due; false when none came within give_up_ms.
    bool wait_frame();
    void reset();

  private:
    std::mutex lock_;
    std::condition_variable due_;
    bool free_running_ = false;
    unsigned period_us_ = 0;
    unsigned released_ = 0;
};

extern test_camera cameras[EIS_MAX_CHANNELS];

// Callbacks of channel ch.
eis_get_stat_fn camera_get_stat(unsigned ch);
eis_get_stat_mc_fn camera_get_stat_mc(unsigned ch);
eis_apply_warp_fn camera_apply_warp(unsigned ch);
eis_apply_warp_mc_fn camera_apply_warp_mc(unsigned ch);
