// The vertical coordinate workers' handshake with real threads: the workers
// and the requester sleep on the handshake word, and a close ends every wait
// whatever state it meets. A wait that never ends fails the test after a
// limit far above the expected time instead of hanging the suite.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "channel/warp_param_init.h"
#include "motion/rotation_records.h"
#include "shared/threads.h"
#include "support/test_camera.h"
#include "support/test_setup.h"
#include "warp/vcoord_workers.h"

namespace {

// Far above anything expected here, sanitizers and emulation included: a
// job takes a few milliseconds at most, a wake-up microseconds.
constexpr auto hang_limit = std::chrono::seconds(20);

test_tables tables;

// A set-up channel with `records` rotation records. The plain search makes
// a job last about a millisecond per half natively, long enough to be seen
// inside it.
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
    build_rotation_records(ctx, angles, records);
    reset_warp_points(ctx);
    ctx.workers.plain_record_search = long_jobs;
    return ctx;
}

bool join_within(pthread_t thread, std::chrono::seconds limit)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += limit.count();
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
}

// The kernel's view of one thread of this process, by its name.
struct task_view {
    std::string dir;

    static task_view find(const std::string &name)
    {
        DIR *d = opendir("/proc/self/task");
        task_view found;
        while (d != nullptr && found.dir.empty()) {
            dirent *e = readdir(d);
            if (e == nullptr)
                break;
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            std::ifstream comm(task + "/comm");
            std::string c;
            if (std::getline(comm, c) && c == name)
                found.dir = task;
        }
        if (d != nullptr)
            closedir(d);
        return found;
    }
    // R while on or waiting for a processor, S while asleep.
    char state() const
    {
        std::ifstream in(dir + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t close_paren = line.rfind(')');
        return close_paren == std::string::npos || close_paren + 2 >= line.size() ? '?' : line[close_paren + 2];
    }
    // Times the thread was put on a processor, or -1 where the kernel does
    // not count them.
    long long runs() const
    {
        std::ifstream in(dir + "/schedstat");
        long long on_cpu = 0, waited = 0, count = -1;
        in >> on_cpu >> waited >> count;
        return in ? count : -1;
    }
};

// Both workers of channel 0 as the generation thread runs them, and the
// close's stop.
class worker_pair {
  public:
    explicit worker_pair(channel_context &ctx) : ctx_(ctx)
    {
        set_flag(ctx_, flag_running);
        ctx_.worker_handshake.fetch_and(~(handshake_jobs | handshake_stopped));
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
        clear_flag(ctx_, flag_running);
        stop_vcoord_workers(ctx_);
        if (started_) {
            if (!join_within(bottom_, hang_limit) || !join_within(top_, hang_limit)) {
                ADD_FAILURE() << "a worker did not end after the close";
                std::_Exit(1);
            }
        }
    }

    // Until both workers sleep (true) or the limit passes.
    bool wait_until_both_asleep() const { return wait_for_states('S'); }
    // Until both workers are awake, which after a request means inside
    // their jobs.
    bool wait_until_both_running() const { return wait_for_states('R'); }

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
        thread_ = std::thread([this] {
            result_ = run_vcoord_jobs(ctx_) ? 1 : 0;
        });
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
    EXPECT_TRUE(bounds_written(ctx.workers.top_half_bounds));
    EXPECT_TRUE(bounds_written(ctx.workers.bottom_half_bounds));
    EXPECT_EQ(ctx.worker_handshake.load() & handshake_jobs, 0u);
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
    EXPECT_EQ(ctx.worker_handshake.load() & 0xFu, handshake_stopped);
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
    EXPECT_FALSE(bounds_written(ctx.workers.top_half_bounds));
    EXPECT_FALSE(bounds_written(ctx.workers.bottom_half_bounds));
    EXPECT_EQ(ctx.worker_handshake.load() & 0xFu, handshake_stopped);
}

// A close while both workers are inside their jobs and the requester waits
// for them: the requester ends at once with "stopped", the workers finish
// the job they are in and end. The close must come before the jobs end,
// which the requester's "stopped" proves; a machine too slow to show that
// state gets a few more tries.
TEST(vcoord_workers, close_while_the_workers_are_inside_their_jobs)
{
    bool seen = false;
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
        channel_context &ctx = set_up(56, true);
        worker_pair workers(ctx);
        workers.start();
        ASSERT_TRUE(workers.wait_until_both_asleep());
        requester request(ctx);
        const bool inside = workers.wait_until_both_running();
        workers.close();
        const int result = request.result_within(hang_limit);
        ASSERT_GE(result, 0) << "the requester did not end after the close";
        seen = inside && result == 0;
        if (seen) {
            // Each worker ran its job to its end before it stopped.
            EXPECT_TRUE(bounds_written(ctx.workers.top_half_bounds));
            EXPECT_TRUE(bounds_written(ctx.workers.bottom_half_bounds));
        }
        EXPECT_EQ(ctx.worker_handshake.load() & 0xFu, handshake_stopped);
    }
    EXPECT_TRUE(seen) << "never closed while both workers were inside their jobs";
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
        ctx.worker_handshake.fetch_and(~handshake_jobs);
    }
    EXPECT_EQ(lost, 0) << answered << " answered, " << cut << " cut by the close";
    EXPECT_EQ(answered, 150 * 8);
}

} // namespace
