// Open channels with their real threads, as an application runs them: set up,
// enabled and opened through the public entry points, fed by cameras that
// post a frame's gyro samples from a recorded trace.
//
//   channel_latency: how long after the statistics callback returns the
//     frame's warp is published, at 1080p and 4K with 31 and 56 rotation
//     records, how much of that is the wake-up of the hand-over, and the
//     context switches of the library's threads per cycle.
//   poll_sleep: what one 100-microsecond sleep really lasts on this machine
//     (the pause after a refused extended fetch).
//   four_channels_4k60: CPU time the library takes with four 4K channels at
//     60 frames per second, as a share of one core, by thread, its context
//     switches per cycle, and what the channels cost while no frame comes.
//   idle_channels: 1 or 4 open channels waiting for a frame, as a share of
//     one core.
//
// bench/compare-builds.sh builds this same program against the library of an
// earlier commit and runs both in turn.
//
//   cmake -S . -B build/bench -DEIS_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench -j6 && UTILS_LOG_LEVEL=error build/bench/bench/channel_bench
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_context.h"
#include "eis_mc.h"
#include "support/gyro_trace.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr double gyro_lsb = 16.4;
constexpr double vblank_ms = 3.0;

// What a channel runs on. Sensor type 0 with 3 ms blanking: at 30 frames
// per second 33 samples and a 10 ms exposure give 31 records, at 60 frames
// per second 37 samples and 10 ms do; 56 samples with an exposure within the
// blanking give all 56.
struct channel_scenario {
    int32_t width;
    int32_t height;
    double frame_rate;
    int samples_per_frame;
    float exposure_ms;
};

int gyro_rate(const channel_scenario &sc)
{
    return static_cast<int>(sc.samples_per_frame * sc.frame_rate);
}

// The application's side of one channel: the camera that posts frames, the
// statistics callback that waits for them and the warp sink. The callbacks
// carry no user pointer, so each channel has its own pair of functions.
struct frame_source {
    std::vector<eis_gyro_sample> trace;
    channel_scenario scenario{};
    int16_t hor_table[EIS_TABLE_BUFFER_BYTES / 2];
    int16_t ver_table[EIS_TABLE_BUFFER_BYTES / 2];

    std::mutex lock;
    std::condition_variable changed;
    bool frame_due = false; // guarded by lock, as are all fields below
    bool closing = false;
    size_t next_frame = 0;
    uint64_t dropped = 0; // posted over a frame the library had not fetched
    uint64_t fetched = 0;
    uint64_t entries = 0; // calls of the statistics callback
    uint64_t deliveries = 0;
    uint64_t warped = 0; // deliveries with the vertical table on
    bench_clock::time_point fetch_entry{};
    bench_clock::time_point fetch_return{};
    bench_clock::time_point delivery{};
};

frame_source sources[EIS_MAX_CHANNELS];

void reset_source(frame_source &src, const channel_scenario &sc, std::vector<eis_gyro_sample> trace)
{
    std::lock_guard<std::mutex> g(src.lock);
    src.trace = std::move(trace);
    src.scenario = sc;
    src.frame_due = false;
    src.closing = false;
    src.next_frame = 0;
    src.dropped = src.fetched = src.entries = 0;
    src.deliveries = src.warped = 0;
}

// A camera overwrites a statistics buffer that was not fetched in time.
void post_frame(frame_source &src)
{
    std::lock_guard<std::mutex> g(src.lock);
    if (src.frame_due)
        ++src.dropped;
    src.frame_due = true;
    src.changed.notify_all();
}

void fill_record(frame_source &src, eis_stat_record &stat)
{
    const auto n = static_cast<size_t>(src.scenario.samples_per_frame);
    const size_t frames = src.trace.size() / n;
    stat.sample_count = static_cast<uint32_t>(n);
    std::memcpy(stat.samples, &src.trace[src.next_frame * n], n * sizeof(eis_gyro_sample));
    src.next_frame = (src.next_frame + 1) % frames;
}

// Blocks until a frame is posted, as a camera's statistics source does. The
// entry of each call is also when the library has finished the previous
// frame, so it is recorded and announced to whoever waits for that.
int32_t fetch(frame_source &src, eis_stat_record &stat, eis_stat_control &control)
{
    std::unique_lock<std::mutex> g(src.lock);
    src.fetch_entry = bench_clock::now();
    ++src.entries;
    src.changed.notify_all();
    src.changed.wait(g, [&src] { return src.frame_due || src.closing; });
    if (!src.frame_due)
        return -1;
    src.frame_due = false;
    fill_record(src, stat);
    control.frame_time_ms = src.scenario.exposure_ms;
    control.frame_tag = static_cast<uint32_t>(++src.fetched);
    src.fetch_return = bench_clock::now();
    return 0;
}

void deliver(frame_source &src, const warp_descriptor &warp)
{
    const auto now = bench_clock::now();
    std::lock_guard<std::mutex> g(src.lock);
    src.delivery = now;
    ++src.deliveries;
    if (warp.ver_table_info.enable == 1)
        ++src.warped;
}

template <unsigned ch> int32_t fetch_stat(eis_stat_record *stat, eis_stat_control *control)
{
    return fetch(sources[ch], *stat, *control);
}

template <unsigned ch> int32_t apply_warp(warp_descriptor *warp, eis_apply_info *)
{
    deliver(sources[ch], *warp);
    return 0;
}

const eis_get_stat_mc_fn fetch_fns[] = {fetch_stat<0>, fetch_stat<1>, fetch_stat<2>, fetch_stat<3>};
const eis_apply_warp_mc_fn apply_fns[] = {apply_warp<0>, apply_warp<1>, apply_warp<2>, apply_warp<3>};

eis_setup_info setup_record(unsigned ch, const channel_scenario &sc)
{
    eis_setup_info s;
    std::memset(&s, 0, sizeof s);
    s.gyro_lsb = gyro_lsb;
    s.gyro_sample_rate = gyro_rate(sc);
    s.gravity_axis = 1;
    s.vin = {sc.width, sc.height};
    s.vin_bin = {1, 1};
    s.vin_cell = {2.0, 2.0};
    s.vin_frame_rate = sc.frame_rate;
    s.vin_vblank = vblank_ms;
    s.premain = {sc.width, sc.height};
    s.output = {sc.width, sc.height};
    s.lens_focal_length = 3000 * sc.width / 1920;
    s.hor_table = sources[ch].hor_table;
    s.ver_table = sources[ch].ver_table;
    s.eis_output_width = sc.width * 4 / 5 / 16 * 16;
    s.eis_output_height = sc.height * 4 / 5 / 8 * 8;
    s.eis_get_stat_mc = fetch_fns[ch];
    s.eis_apply_warp_mc = apply_fns[ch];
    s.channel_id = static_cast<uint8_t>(ch);
    return s;
}

// Waits until the channel's generation thread has called the statistics
// callback more than `after` times.
bool wait_entries(frame_source &src, uint64_t after)
{
    std::unique_lock<std::mutex> g(src.lock);
    return src.changed.wait_for(g, std::chrono::seconds(2), [&] { return src.entries > after; });
}

uint64_t entries(frame_source &src)
{
    std::lock_guard<std::mutex> g(src.lock);
    return src.entries;
}

// Sets up, enables and opens channel ch, then waits for its first fetch.
bool open_channel(unsigned ch, const channel_scenario &sc, const std::string &trace_name)
{
    reset_source(sources[ch], sc,
                 trace_samples(load_gyro_trace(gyro_data_dir() + "/" + trace_name), gyro_rate(sc), gyro_lsb));
    if (sources[ch].trace.size() < static_cast<size_t>(sc.samples_per_frame))
        return false;
    eis_setup_info s = setup_record(ch, sc);
    if (eis_setup_mc(ch, &s) != 0 || eis_enable_mc(ch, 1) != 0 || eis_open_mc(ch) != 0)
        return false;
    return wait_entries(sources[ch], 0);
}

// Lets a blocked fetch return so that the close can join the thread, closes,
// and returns the number of rotation records of the last frame (the threads
// are joined, so the context may be read).
int32_t close_channel(unsigned ch)
{
    {
        std::lock_guard<std::mutex> g(sources[ch].lock);
        sources[ch].closing = true;
        sources[ch].changed.notify_all();
    }
    eis_close_mc(ch);
    return channel_table[ch].motion.rotation.count;
}

struct source_totals {
    uint64_t dropped = 0;
    uint64_t deliveries = 0;
    uint64_t warped = 0;
};

source_totals totals(unsigned channels)
{
    source_totals t;
    for (unsigned ch = 0; ch < channels; ++ch) {
        std::lock_guard<std::mutex> g(sources[ch].lock);
        t.dropped += sources[ch].dropped;
        t.deliveries += sources[ch].deliveries;
        t.warped += sources[ch].warped;
    }
    return t;
}

// Share of deliveries that carried a full warp; below 1 means some frames
// fell back to the default window and did less work.
double warped_share(const source_totals &t)
{
    return t.deliveries ? static_cast<double>(t.warped) / static_cast<double>(t.deliveries) : 0.0;
}

double micros(bench_clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    auto rank = static_cast<size_t>(p * static_cast<double>(v.size()) + 0.999999);
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// ---------------------------------------------------------------------------
// The library's threads, found by name under /proc/self/task: their CPU time
// and wake-ups (schedstat, nanoseconds on the CPU, the same count as the
// thread CPU clocks) and their context switches (status).

enum thread_role { role_generation, role_apply, role_worker, role_count };

// Prefixes of the names the library gives its threads (cut to 15 characters
// by the kernel).
bool role_of(const std::string &comm, thread_role &role)
{
    static const std::pair<const char *, thread_role> names[] = {{"generate_warp", role_generation},
                                                                 {"set_eis_warp", role_apply},
                                                                 {"top_half_vcoor", role_worker},
                                                                 {"bottom_half_vc", role_worker}};
    for (const auto &n : names) {
        if (comm.compare(0, std::strlen(n.first), n.first) == 0) {
            role = n.second;
            return true;
        }
    }
    return false;
}

// The thread's context switches: voluntary (it blocked or slept) and all
// (with those where it was preempted, which other load on the machine adds).
struct switch_counts {
    uint64_t voluntary = 0;
    uint64_t all = 0;
};

// A thread's schedstat: nanoseconds on the CPU, nanoseconds waiting for
// one, and the number of times it was put on a CPU (a sleeping thread is put
// on once per wake-up); and its context switches.
struct thread_sample {
    thread_role role;
    uint64_t cpu_ns;
    uint64_t runs;
    switch_counts switches;
};

struct thread_times {
    std::map<long, thread_sample> by_tid;
};

switch_counts context_switches(const std::string &task_dir)
{
    std::ifstream in(task_dir + "/status");
    switch_counts n;
    for (std::string line; std::getline(in, line);) {
        const bool voluntary = line.compare(0, 24, "voluntary_ctxt_switches:") == 0;
        if (voluntary || line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0) {
            const uint64_t count = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
            n.all += count;
            if (voluntary)
                n.voluntary += count;
        }
    }
    return n;
}

thread_sample read_thread(const std::string &task_dir, thread_role role)
{
    std::ifstream in(task_dir + "/schedstat");
    thread_sample t{role, 0, 0, {}};
    uint64_t waited = 0;
    in >> t.cpu_ns >> waited >> t.runs;
    t.switches = context_switches(task_dir);
    return t;
}

thread_times library_thread_times()
{
    thread_times t;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return t;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm_file(task + "/comm");
        std::string comm;
        std::getline(comm_file, comm);
        thread_role role;
        if (role_of(comm, role))
            t.by_tid[std::strtol(e->d_name, nullptr, 10)] = read_thread(task, role);
    }
    closedir(dir);
    return t;
}

// CPU seconds, wake-ups and context switches per role between two
// snapshots, over threads seen in both.
struct role_usage {
    std::array<double, role_count> cpu_s{};
    std::array<double, role_count> runs{};
    std::array<double, role_count> switches{};
    std::array<double, role_count> voluntary{};
};

role_usage role_delta(const thread_times &from, const thread_times &to)
{
    role_usage u;
    for (const auto &[tid, now] : to.by_tid) {
        auto it = from.by_tid.find(tid);
        if (it == from.by_tid.end())
            continue;
        u.cpu_s[now.role] += static_cast<double>(now.cpu_ns - it->second.cpu_ns) * 1e-9;
        u.runs[now.role] += static_cast<double>(now.runs - it->second.runs);
        u.switches[now.role] += static_cast<double>(now.switches.all - it->second.switches.all);
        u.voluntary[now.role] += static_cast<double>(now.switches.voluntary - it->second.switches.voluntary);
    }
    return u;
}

std::array<int, role_count> role_threads(const thread_times &t)
{
    std::array<int, role_count> n{};
    for (const auto &entry : t.by_tid)
        ++n[entry.second.role];
    return n;
}

// ---------------------------------------------------------------------------
// Fetch to publish.
//
// After a frame's fetch the generation thread hands the previous warp over,
// runs the stages and publishes the new descriptor; the next thing it does is
// to call the statistics callback again. That call is therefore the moment
// the descriptor is ready for its hand-over, seen from outside the library.
// publish = return of the callback to its next entry; handover = return of
// the callback to the entry of the warp callback, which delivers the previous
// frame's warp (the apply thread's wake-up). The rest of publish is the
// generation thread's wake-up when the delivery is done and the stages with
// the workers' wake-ups.
//
// Frames are posted one at a time, 2 ms after the previous one was published,
// so that each finds the apply thread back in its wait and the workers back
// in theirs, as a camera's next frame does; the gap is not timed. Over the
// timed frames the library's threads' context switches are counted: all of
// them happen within the frames, since in the gaps every thread blocks.

const channel_scenario latency_scenarios[] = {
    {1920, 1080, 30.0, 33, 10.0f},
    {3840, 2160, 30.0, 33, 10.0f},
    {1920, 1080, 30.0, 56, 3.0f},
    {3840, 2160, 30.0, 56, 3.0f},
};

constexpr auto frame_gap = std::chrono::milliseconds(2);
constexpr int warm_up_frames = 10;

// Posts one frame and waits until its warp is published. False on a timeout.
bool run_frame(frame_source &src)
{
    const uint64_t before = entries(src);
    post_frame(src);
    return wait_entries(src, before);
}

struct cycle_times {
    bench_clock::time_point fetched;   // the statistics callback returned
    bench_clock::time_point delivered; // the warp callback was entered
    bench_clock::time_point published; // the statistics callback was entered again
};

cycle_times last_cycle(frame_source &src)
{
    std::lock_guard<std::mutex> g(src.lock);
    return {src.fetch_return, src.delivery, src.fetch_entry};
}

// Threads take their timer slack from the thread that creates them, so a
// slack set around eis_open_mc applies to every thread of the channel. The
// kernel's default slack of 50 us stretches each timed sleep (a 100 us one by
// about half); an application may choose a finer one. 0 keeps the default.
struct scoped_timer_slack {
    unsigned long previous;
    explicit scoped_timer_slack(int64_t slack_ns)
        : previous(static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)))
    {
        if (slack_ns > 0)
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_ns), 0, 0, 0);
    }
    ~scoped_timer_slack() { prctl(PR_SET_TIMERSLACK, previous, 0, 0, 0); }
    scoped_timer_slack(const scoped_timer_slack &) = delete;
    scoped_timer_slack &operator=(const scoped_timer_slack &) = delete;
};

// Context switches per frame, all the library's threads and by role, and
// the voluntary ones alone: those the threads' waits make.
void report_switches(benchmark::State &state, const role_usage &u, double frames)
{
    const auto &n = u.switches;
    const auto &v = u.voluntary;
    state.counters["switches_per_cycle"] = (n[role_generation] + n[role_apply] + n[role_worker]) / frames;
    state.counters["voluntary_per_cycle"] = (v[role_generation] + v[role_apply] + v[role_worker]) / frames;
    state.counters["gen_switches"] = n[role_generation] / frames;
    state.counters["apply_switches"] = n[role_apply] / frames;
    state.counters["worker_switches"] = n[role_worker] / frames;
}

void bench_channel_latency(benchmark::State &state)
{
    const scoped_timer_slack slack(state.range(1));
    const unsigned ch = 0;
    frame_source &src = sources[ch];
    if (!open_channel(ch, latency_scenarios[state.range(0)], "hero5.csv")) {
        close_channel(ch);
        state.SkipWithError("channel did not open");
        return;
    }
    bool timed_out = false;
    for (int i = 0; i < warm_up_frames && !timed_out; ++i)
        timed_out = !run_frame(src);

    std::vector<double> publish, handover;
    const thread_times threads_start = library_thread_times();
    for (auto _ : state) {
        if (timed_out || !run_frame(src)) {
            timed_out = true;
            state.SetIterationTime(0.0);
            continue;
        }
        const cycle_times t = last_cycle(src);
        publish.push_back(micros(t.published - t.fetched));
        // No delivery comes after a frame whose predecessor left no warp.
        if (t.delivered > t.fetched)
            handover.push_back(micros(t.delivered - t.fetched));
        state.SetIterationTime(std::chrono::duration<double>(t.published - t.fetched).count());
        std::this_thread::sleep_for(frame_gap);
    }
    const role_usage threads = role_delta(threads_start, library_thread_times());
    const source_totals counts = totals(1);
    const int32_t records = close_channel(ch);
    if (timed_out) {
        state.SkipWithError("the library stopped fetching");
        return;
    }
    state.counters["records"] = records;
    state.counters["publish_med_us"] = percentile(publish, 0.5);
    state.counters["publish_p95_us"] = percentile(publish, 0.95);
    state.counters["handover_med_us"] = percentile(handover, 0.5);
    state.counters["handover_p95_us"] = percentile(handover, 0.95);
    state.counters["warped"] = warped_share(counts);
    report_switches(state, threads, static_cast<double>(publish.size()));
}

// ---------------------------------------------------------------------------
// One 100-microsecond sleep: what the pause after a refused extended fetch
// lasts, and what each timed sleep of an earlier build's hand-over lasted.

void bench_poll_sleep(benchmark::State &state)
{
    const scoped_timer_slack slack(state.range(0));
    std::vector<double> slept;
    for (auto _ : state) {
        const auto start = bench_clock::now();
        usleep(100);
        slept.push_back(micros(bench_clock::now() - start));
    }
    state.counters["med_us"] = percentile(slept, 0.5);
    state.counters["p95_us"] = percentile(slept, 0.95);
}

// ---------------------------------------------------------------------------
// Four channels at 4K60.
//
// CPU time is taken per library thread (found by name, above). As a
// cross-check, the process CPU time (CLOCK_PROCESS_CPUTIME_ID) minus the
// benchmark's own threads (the camera threads through pthread_getcpuclockid,
// the benchmark thread through CLOCK_THREAD_CPUTIME_ID) is reported too. The
// statistics and warp callbacks run on the library's threads and are counted
// with them; they copy one frame's samples and take a timestamp.
//
// The channels stay open with no frame posted for one second before and one
// second after the run: every thread of theirs then blocks, so that what
// the waiting channels cost is measured on its own (0 unless a thread wakes).
// In between a camera thread per channel posts a frame every 1/60 s for three
// seconds.

double clock_seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double thread_cpu_seconds(pthread_t thread)
{
    clockid_t clock;
    return pthread_getcpuclockid(thread, &clock) == 0 ? clock_seconds(clock) : 0.0;
}

// Posts a frame to src every period until stop is set, on absolute
// deadlines so that the rate does not drift with the time a post takes.
void run_camera(frame_source &src, std::chrono::nanoseconds period, const std::atomic<bool> &stop)
{
    pthread_setname_np(pthread_self(), "bench_camera");
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop.load()) {
        long ns = next.tv_nsec + static_cast<long>(period.count());
        next.tv_sec += ns / 1000000000L;
        next.tv_nsec = ns % 1000000000L;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        post_frame(src);
    }
}

// Waits until every channel's four threads carry their names.
bool wait_named_threads(int channels)
{
    const auto deadline = bench_clock::now() + std::chrono::seconds(2);
    while (bench_clock::now() < deadline) {
        auto n = role_threads(library_thread_times());
        if (n[role_generation] == channels && n[role_apply] == channels && n[role_worker] == 2 * channels)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

uint64_t fetched_frames()
{
    uint64_t n = 0;
    for (frame_source &src : sources) {
        std::lock_guard<std::mutex> g(src.lock);
        n += src.fetched;
    }
    return n;
}

const channel_scenario four_k60_scenarios[] = {
    {3840, 2160, 60.0, 37, 10.0f},
    {3840, 2160, 60.0, 56, 3.0f},
};

constexpr auto idle_time = std::chrono::seconds(1);
constexpr auto run_time = std::chrono::seconds(3);
constexpr auto settle_time = std::chrono::milliseconds(50);

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

// The open channels with no frame coming: CPU share of all the library's
// threads and their wake-ups per second; both 0 when every thread blocks.
struct idle_usage {
    double library_share;
    double wakeups_per_s;
};

idle_usage measure_idle()
{
    const thread_times start = library_thread_times();
    const auto wall_start = bench_clock::now();
    std::this_thread::sleep_for(idle_time);
    const role_usage u = role_delta(start, library_thread_times());
    const double wall = seconds_since(wall_start);
    const double all = u.cpu_s[role_generation] + u.cpu_s[role_apply] + u.cpu_s[role_worker];
    const double runs = u.runs[role_generation] + u.runs[role_apply] + u.runs[role_worker];
    return {all / wall, runs / wall};
}

struct run_usage {
    role_usage threads;
    double wall_s = 0.0;
    double process_s = 0.0;
    double cameras_s = 0.0; // the camera threads
    double own_s = 0.0;     // the benchmark thread
    uint64_t frames = 0;    // fetched, all channels
};

// Runs a camera thread per channel for run_time and measures.
run_usage run_cameras(const channel_scenario &sc)
{
    std::atomic<bool> stop{false};
    const auto period = std::chrono::nanoseconds(static_cast<long>(1e9 / sc.frame_rate));
    std::vector<std::thread> cameras;
    for (frame_source &src : sources)
        cameras.emplace_back(run_camera, std::ref(src), period, std::cref(stop));
    auto camera_seconds = [&cameras] {
        double s = 0.0;
        for (std::thread &t : cameras)
            s += thread_cpu_seconds(t.native_handle());
        return s;
    };

    run_usage r;
    const thread_times start = library_thread_times();
    const double process_start = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double own_start = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double cameras_start = camera_seconds();
    const uint64_t frames_start = fetched_frames();
    const auto wall_start = bench_clock::now();

    std::this_thread::sleep_for(run_time);

    r.threads = role_delta(start, library_thread_times());
    r.process_s = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
    r.own_s = clock_seconds(CLOCK_THREAD_CPUTIME_ID) - own_start;
    r.cameras_s = camera_seconds() - cameras_start;
    r.frames = fetched_frames() - frames_start;
    r.wall_s = seconds_since(wall_start);

    stop = true;
    for (std::thread &t : cameras)
        t.join();
    return r;
}

// Counters in percent of one core, and the context switches per cycle.
void report_usage(benchmark::State &state, const idle_usage &idle, const run_usage &r)
{
    const double to_pct = 100.0 / r.wall_s;
    const auto &cpu = r.threads.cpu_s;
    state.counters["lib_core_pct"] = (cpu[role_generation] + cpu[role_apply] + cpu[role_worker]) * to_pct;
    state.counters["lib_core_pct_process"] = (r.process_s - r.cameras_s - r.own_s) * to_pct;
    state.counters["gen_pct"] = cpu[role_generation] * to_pct;
    state.counters["apply_pct"] = cpu[role_apply] * to_pct;
    state.counters["workers_pct"] = cpu[role_worker] * to_pct;
    state.counters["idle_lib_pct"] = idle.library_share * 100.0;
    state.counters["idle_wakeups_per_s"] = idle.wakeups_per_s;
    state.counters["camera_pct"] = r.cameras_s * to_pct;
    state.counters["fps_per_channel"] = static_cast<double>(r.frames) / EIS_MAX_CHANNELS / r.wall_s;
    report_switches(state, r.threads, static_cast<double>(r.frames));
}

void bench_four_channels_4k60(benchmark::State &state)
{
    const scoped_timer_slack slack(state.range(1));
    const channel_scenario &sc = four_k60_scenarios[state.range(0)];
    const std::vector<std::string> traces = gyro_trace_names();
    bool opened = true;
    for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch)
        opened = open_channel(ch, sc, traces[ch % traces.size()]) && opened;
    if (!opened || !wait_named_threads(EIS_MAX_CHANNELS)) {
        for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch)
            close_channel(ch);
        state.SkipWithError("channels did not open");
        return;
    }

    // With no frame posted every channel's generation thread waits in its
    // fetch, its apply thread for a hand-over and its workers for a job.
    idle_usage idle{};
    run_usage run;
    for (auto _ : state) {
        const idle_usage before = measure_idle();
        run = run_cameras(sc);
        std::this_thread::sleep_for(settle_time); // the last frames finish
        const idle_usage after = measure_idle();
        idle = {(before.library_share + after.library_share) / 2,
                (before.wakeups_per_s + after.wakeups_per_s) / 2};
    }

    const source_totals counts = totals(EIS_MAX_CHANNELS);
    int32_t records = 0;
    for (unsigned ch = 0; ch < EIS_MAX_CHANNELS; ++ch)
        records = std::max(records, close_channel(ch));

    report_usage(state, idle, run);
    state.counters["records"] = records;
    state.counters["dropped"] = static_cast<double>(counts.dropped);
    state.counters["warped"] = warped_share(counts);
}

// ---------------------------------------------------------------------------
// Open channels waiting for a frame.
//
// 1080p30 channels set up, enabled and opened, whose statistics callbacks
// block because no frame comes (a paused preview, a second sensor that is
// idle). Every thread of theirs should sleep: the share of one core they
// take together, by thread, and the wake-ups per second of all of them.

void bench_idle_channels(benchmark::State &state)
{
    const auto channels = static_cast<unsigned>(state.range(0));
    const std::vector<std::string> traces = gyro_trace_names();
    bool opened = true;
    for (unsigned ch = 0; ch < channels; ++ch)
        opened = open_channel(ch, latency_scenarios[0], traces[ch % traces.size()]) && opened;
    if (!opened || !wait_named_threads(static_cast<int>(channels))) {
        for (unsigned ch = 0; ch < channels; ++ch)
            close_channel(ch);
        state.SkipWithError("channels did not open");
        return;
    }
    std::this_thread::sleep_for(settle_time);
    role_usage u;
    double wall = 0.0;
    for (auto _ : state) {
        const thread_times start = library_thread_times();
        const auto wall_start = bench_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        u = role_delta(start, library_thread_times());
        wall = seconds_since(wall_start);
    }
    for (unsigned ch = 0; ch < channels; ++ch)
        close_channel(ch);
    const double to_pct = 100.0 / wall;
    const auto &cpu = u.cpu_s;
    state.counters["lib_core_pct"] = (cpu[role_generation] + cpu[role_apply] + cpu[role_worker]) * to_pct;
    state.counters["gen_pct"] = cpu[role_generation] * to_pct;
    state.counters["apply_pct"] = cpu[role_apply] * to_pct;
    state.counters["workers_pct"] = cpu[role_worker] * to_pct;
    state.counters["wakeups_per_s"] = (u.runs[role_generation] + u.runs[role_apply] + u.runs[role_worker]) / wall;
}

} // namespace

// Latency scenarios: 0 1080p/31 records, 1 4K/31, 2 1080p/56, 3 4K/56, all
// at 30 frames per second on hero5.csv.
// Second argument: the timer slack in ns that the threads are created with
// (0: the default).
BENCHMARK(bench_channel_latency)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1000}})
    ->ArgNames({"scenario", "slack_ns"})
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_idle_channels)->Arg(1)->Arg(4)->ArgName("channels")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bench_poll_sleep)->Arg(0)->Arg(1000)->ArgName("slack_ns")->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
// 0: 31 records, 1: 56 records; channel n plays trace n of the recorded set.
BENCHMARK(bench_four_channels_4k60)
    ->ArgsProduct({{0, 1}, {0, 1000}})
    ->ArgNames({"records56", "slack_ns"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
