// The vertical coordinate workers' handshake with real threads: the workers
// and the requester sleep on the handshake word, and a close ends every wait
// whatever state it meets. A wait that never ends fails the test after a
// limit far above the expected time instead of hanging the suite.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "channel/vcoord_workers.h"
#include "channel/warp_param_init.h"
#include "motion/rotation_records.h"
#include "shared/threads.h"
#include "support/task_view.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

// Far above anything expected here, sanitizers and emulation included: a
// job takes a few milliseconds at most, a wake-up microseconds.
constexpr auto hang_limit = std::chrono::seconds(20);

test_tables tables;

// The reference search makes a job last about a millisecond per half
// natively, long enough to be seen inside it.
std::atomic<bool> long_jobs_wanted{false};

} // namespace

// The workers' job, linked in place of the library's: the reference search
// while a test wants long jobs.
void vcoord_half_job(const warp_inputs &in, warp_state &warp, frame_window &bounds, grid_half half)
{
    if (long_jobs_wanted.load())
        compute_vcoord_half_plain(in, warp.ver_grid, warp, bounds, half);
    else
        compute_vcoord_half(in, warp.ver_grid, warp, bounds, half);
}

namespace {

// A set-up channel with `records` rotation records, and long jobs or not.
channel_context &set_up(int records, bool long_jobs)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat = camera_get_stat(0);
    s.eis_apply_warp = camera_apply_warp(0);
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    channel_context &ctx = channel_table[0];
    angle_triple angles[EIS_MAX_SAMPLES] = {};
    for (int i = 0; i < records; ++i)
        angles[i] = {0.001 * i, -0.002 * i, 0.0005 * i};
    build_rotation_records(ctx.setup().geometry, angles, records, ctx.motion.rotation);
    reset_warp_points(ctx.warp);
    long_jobs_wanted.store(long_jobs);
    return ctx;
}

bool join_within(pthread_t thread, std::chrono::seconds limit)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += limit.count();
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
}

using requester_view = std::function<bool()>;

// Both workers of channel 0 as the generation thread runs them, and the
// close's stop.
class worker_pair {
  public:
    explicit worker_pair(channel_context &ctx) : ctx_(ctx)
    {
        set_flag(ctx_.life, flag_running);
        ctx_.life.worker_handshake.fetch_and(~(handshake_jobs | handshake_stopped));
    }
    ~worker_pair() { close(); }
    worker_pair(const worker_pair &) = delete;
    worker_pair &operator=(const worker_pair &) = delete;

    void start()
    {
        ASSERT_EQ(pthread_create(&top_, nullptr, thread_top_half_vcoord, &ctx_), 0);
        ASSERT_EQ(pthread_create(&bottom_, nullptr, thread_bottom_half_vcoord, &ctx_), 0);
        name_thread(top_, "top_half_vcoord");
        name_thread(bottom_, "bottom_half_vcoord");
        started_ = true;
    }
    // What eis_close_mc does to the workers, then their joins.
    void close()
    {
        if (closed_)
            return;
        closed_ = true;
        clear_flag(ctx_.life, flag_running);
        stop_vcoord_workers(ctx_.life);
        if (started_) {
            if (!join_within(bottom_, hang_limit) || !join_within(top_, hang_limit)) {
                ADD_FAILURE() << "a worker did not end after the close";
                std::_Exit(1);
            }
        }
    }

    // Until both workers sleep (true) or the limit passes.
    bool wait_until_both_asleep() const { return wait_for_states('S'); }
    // Until both workers have run for `busy` since `from` (their CPU times):
    // after a request, far longer than a wake-up takes, so both are inside
    // their jobs. False when either could not be seen so.
    bool wait_until_both_computed(const std::pair<long long, long long> &from, std::chrono::microseconds busy,
                                  const requester_view &still_waiting) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const task_view top = top_task(), bottom = bottom_task();
        const long long need = std::chrono::nanoseconds(busy).count();
        while (std::chrono::steady_clock::now() < deadline && still_waiting()) {
            if (top.cpu_ns() - from.first >= need && bottom.cpu_ns() - from.second >= need)
                return from.first >= 0 && from.second >= 0;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        return false;
    }
    std::pair<long long, long long> cpu_times() const
    {
        return {top_task().cpu_ns(), bottom_task().cpu_ns()};
    }

    task_view top_task() const { return task_view::find("top_half_vcoord"); }
    task_view bottom_task() const { return task_view::find("bottom_half_vco"); }

  private:
    bool wait_for_states(char state) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const task_view top = top_task(), bottom = bottom_task();
        while (std::chrono::steady_clock::now() < deadline) {
            if (top.state() == state && bottom.state() == state)
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        return false;
    }

    channel_context &ctx_;
    pthread_t top_{};
    pthread_t bottom_{};
    bool started_ = false;
    bool closed_ = false;
};

// The generation thread's side on a thread of its own: one request and its
// wait.
class requester {
  public:
    explicit requester(channel_context &ctx) : ctx_(ctx)
    {
        thread_ = std::thread([this] { result_ = run_vcoord_jobs(ctx_.life) ? 1 : 0; });
    }
    ~requester()
    {
        if (result_within(hang_limit) < 0) {
            ADD_FAILURE() << "the requester still waits after the close";
            std::fflush(stdout);
            std::_Exit(1);
        }
        thread_.join();
    }
    requester(const requester &) = delete;
    requester &operator=(const requester &) = delete;

    // 1: both jobs done, 0: ended by a stop, -1: still waiting at the limit.
    int result_within(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (result_.load() < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return result_.load();
    }
    bool waiting() const { return result_.load() < 0; }

  private:
    channel_context &ctx_;
    std::atomic<int> result_{-1};
    std::thread thread_;
};

bool bounds_written(const frame_window &w)
{
    return w.top != 0.0 || w.bottom != 0.0 || w.left != 0.0 || w.right != 0.0;
}

TEST(vcoord_workers, one_request_gives_both_halves)
{
    channel_context &ctx = set_up(31, false);
    worker_pair workers(ctx);
    workers.start();
    requester request(ctx);
    ASSERT_EQ(request.result_within(hang_limit), 1);
    EXPECT_TRUE(bounds_written(ctx.warp.workers.top_half_bounds));
    EXPECT_TRUE(bounds_written(ctx.warp.workers.bottom_half_bounds));
    EXPECT_EQ(ctx.life.worker_handshake.load() & handshake_jobs, 0u);
}

// Idle workers sleep until a job or the close: no wake-up in between.
TEST(vcoord_workers, idle_workers_do_not_wake_until_the_close)
{
    channel_context &ctx = set_up(31, false);
    worker_pair workers(ctx);
    workers.start();
    ASSERT_TRUE(workers.wait_until_both_asleep());
    const task_view top = workers.top_task(), bottom = workers.bottom_task();
    const long long runs_before = top.runs() + bottom.runs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long long runs_after = top.runs() + bottom.runs();
    if (runs_before >= 0) {
        EXPECT_EQ(runs_after, runs_before) << "idle workers woke up";
    }
    EXPECT_EQ(top.state(), 'S');
    EXPECT_EQ(bottom.state(), 'S');
    workers.close();
    EXPECT_EQ(ctx.life.worker_handshake.load() & 0xFu, handshake_stopped);
}

// A close that finds the job requested but not taken: the workers had not
// started yet. The requester ends at once; the late workers see the channel
// stopped and end without running the job.
TEST(vcoord_workers, close_while_a_job_is_pending)
{
    channel_context &ctx = set_up(31, false);
    worker_pair workers(ctx);
    requester request(ctx);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(request.waiting());
    workers.close();
    EXPECT_EQ(request.result_within(hang_limit), 0);
    // Workers that start after the close end at once.
    pthread_t late[2];
    ASSERT_EQ(pthread_create(&late[0], nullptr, thread_top_half_vcoord, &ctx), 0);
    ASSERT_EQ(pthread_create(&late[1], nullptr, thread_bottom_half_vcoord, &ctx), 0);
    EXPECT_TRUE(join_within(late[0], hang_limit));
    EXPECT_TRUE(join_within(late[1], hang_limit));
    EXPECT_FALSE(bounds_written(ctx.warp.workers.top_half_bounds));
    EXPECT_FALSE(bounds_written(ctx.warp.workers.bottom_half_bounds));
    EXPECT_EQ(ctx.life.worker_handshake.load() & 0xFu, handshake_stopped);
}

// A close while both workers are inside their jobs and the requester waits
// for them: the requester ends at once with "stopped", the workers finish
// the job they are in and end. The close must come before the jobs end,
// which the requester's "stopped" proves. Inside: both have computed for
// 200 us since the request, while the requester still waits. The moment is
// caught by chance, and a job lasts only a little longer than that, so a
// loaded machine gets many tries.
TEST(vcoord_workers, close_while_the_workers_are_inside_their_jobs)
{
    bool seen = false;
    for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
        channel_context &ctx = set_up(56, true);
        worker_pair workers(ctx);
        workers.start();
        ASSERT_TRUE(workers.wait_until_both_asleep());
        const auto cpu_before = workers.cpu_times();
        requester request(ctx);
        const bool inside = workers.wait_until_both_computed(cpu_before, std::chrono::microseconds(200),
                                                             [&request] { return request.waiting(); });
        workers.close();
        const int result = request.result_within(hang_limit);
        ASSERT_GE(result, 0) << "the requester did not end after the close";
        seen = inside && result == 0;
        if (seen) {
            // Each worker ran its job to its end before it stopped.
            EXPECT_TRUE(bounds_written(ctx.warp.workers.top_half_bounds));
            EXPECT_TRUE(bounds_written(ctx.warp.workers.bottom_half_bounds));
        }
        EXPECT_EQ(ctx.life.worker_handshake.load() & 0xFu, handshake_stopped);
    }
    EXPECT_TRUE(seen) << "never closed while both workers were inside their jobs";
}

// A worker that never takes its job, as one that never gets a processor
// would look from outside: it only waits for the channel to stop.
void *worker_without_jobs(void *context)
{
    const channel_context &ctx = *static_cast<channel_context *>(context);
    while (has_flag(ctx.life, flag_running))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
}

int create_workers_without_jobs(pthread_t *handle, thread_body body, void *argument)
{
    if (body == thread_top_half_vcoord || body == thread_bottom_half_vcoord)
        body = worker_without_jobs;
    return pthread_create(handle, nullptr, body, argument);
}

// eis_close_mc on an opened channel whose generation thread waits in its
// worker pass, and would wait for ever: the close's stop must wake it.
TEST(vcoord_workers, eis_close_ends_a_waiting_worker_pass)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat_mc = camera_get_stat_mc(0);
    s.eis_apply_warp_mc = camera_apply_warp_mc(0);
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    ASSERT_EQ(eis_enable_mc(0, 1), 0);
    cameras[0].reset();
    cameras[0].sample_count = 33;
    cameras[0].hold();
    // Restored once the close has joined the generation thread, which
    // creates the workers.
    const auto real_create = create_thread;
    create_thread = create_workers_without_jobs;
    ASSERT_EQ(eis_open_mc(0), 0);
    cameras[0].step(1);
    const channel_context &ctx = channel_table[0];
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    while ((ctx.life.worker_handshake.load() & handshake_jobs) != handshake_jobs &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(ctx.life.worker_handshake.load() & handshake_jobs, handshake_jobs) << "no worker pass began";

    std::atomic<int> closed{1};
    std::thread closer([&closed] { closed = eis_close_mc(0); });
    const auto close_deadline = std::chrono::steady_clock::now() + hang_limit;
    while (closed.load() == 1 && std::chrono::steady_clock::now() < close_deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (closed.load() == 1) {
        ADD_FAILURE() << "eis_close_mc did not end the worker pass";
        std::fflush(stdout);
        std::_Exit(1);
    }
    closer.join();
    create_thread = real_create;
    EXPECT_EQ(closed.load(), 0);
    EXPECT_FALSE(has_flag(ctx.life, flag_running));
    EXPECT_EQ(ctx.life.worker_handshake.load() & 0xFu, handshake_stopped);
    cameras[0].reset();
}

// Open and close cycles with requests, some of them cut by the close at a
// random moment. Every request that is not cut must be answered: one that
// still waits at the limit is a lost wake-up (a job set and never picked up,
// or done and never reported).
TEST(vcoord_workers, open_close_cycles_lose_no_wake_up)
{
    channel_context &ctx = set_up(31, false);
    std::mt19937 random(12);
    std::uniform_int_distribution<int> close_delay_us(0, 300);
    int lost = 0, cut = 0, answered = 0;
    for (int cycle = 0; cycle < 150; ++cycle) {
        worker_pair workers(ctx);
        workers.start();
        for (int job = 0; job < 8; ++job) {
            requester request(ctx);
            const int result = request.result_within(hang_limit);
            if (result == 1)
                ++answered;
            else
                ++lost;
            if (result < 0) {
                workers.close(); // frees the requester
                break;
            }
        }
        // One more request, raced by the close.
        requester raced(ctx);
        std::this_thread::sleep_for(std::chrono::microseconds(close_delay_us(random)));
        workers.close();
        const int result = raced.result_within(hang_limit);
        if (result < 0)
            ++lost;
        else if (result == 0)
            ++cut;
        ctx.life.worker_handshake.fetch_and(~handshake_jobs);
    }
    EXPECT_EQ(lost, 0) << answered << " answered, " << cut << " cut by the close";
    EXPECT_EQ(answered, 150 * 8);
}

} // namespace
