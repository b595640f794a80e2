// Per-frame cost of each stage and of a whole cycle, at 1080p and at 4K,
// on a recorded trace. Set-up stays outside the timed loops; each iteration
// is one frame.
//
//   cmake -S . -B build/bench -DEIS_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench -j && build/bench/bench/stage_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <ctime>

#include <vector>

#include "channel/frame_loop.h"
#include "channel/path_channel.h"
#include "channel/vcoord_workers.h"
#include "channel/warp_param_init.h"
#include "motion/gyro_integration.h"
#include "motion/sample_selection.h"
#include "support/cycle_harness.h"
#include "support/gyro_trace.h"
#include "support/test_camera.h"
#include "warp/vertical_coords.h"
#include "warp/warp_vectors.h"
#include "window/input_window.h"
#include "window/warp_input.h"
#include "window/warp_update.h"

namespace {

// The whole-cycle reference runs the workers on every record at every point.
std::atomic<bool> reference_search_wanted{false};

} // namespace

// The workers' job, linked in place of the library's.
void vcoord_half_job(const warp_inputs &in, warp_state &warp, frame_window &bounds, grid_half half)
{
    if (reference_search_wanted.load(std::memory_order_relaxed))
        compute_vcoord_half_plain(in, warp.ver_grid, warp, bounds, half);
    else
        compute_vcoord_half(in, warp.ver_grid, warp, bounds, half);
}

namespace {

constexpr double gyro_lsb = 16.4;

int16_t hor_table[EIS_TABLE_BUFFER_BYTES / 2];
int16_t ver_table[EIS_TABLE_BUFFER_BYTES / 2];

struct picture {
    int32_t width;
    int32_t height;
};

// What a benchmark runs on: the picture, the samples per frame (the
// rotation records follow them) and the motion.
struct scenario {
    picture size;
    int samples_per_frame; // at 30 frames per second
    bool synthetic;        // a fast sinusoidal shake instead of hero5.csv
};

// Index = the benchmark's argument. Sensor type 0 with 3 ms blanking: 33
// samples and a 10 ms exposure give 31 records, 56 samples and an exposure
// within the blanking give all 56.
const scenario scenarios[] = {
    {{1920, 1080}, 33, false}, {{3840, 2160}, 33, false}, {{1920, 1080}, 56, false},
    {{3840, 2160}, 56, false}, {{1920, 1080}, 33, true},  {{3840, 2160}, 56, true},
};
const scenario *current = &scenarios[0];

double exposure_ms()
{
    return current->samples_per_frame == EIS_MAX_SAMPLES ? 3.0 : 10.0;
}

int gyro_rate()
{
    return current->samples_per_frame * 30;
}

// Shake of 2 to 9 Hz on the three axes, up to 1.5 rad/s.
std::vector<eis_gyro_sample> synthetic_shake(int rate)
{
    const double two_pi = 2.0 * 3.141592653589793;
    const double counts = 180.0 / 3.141592653589793 * gyro_lsb; // per rad/s
    std::vector<eis_gyro_sample> out;
    for (int k = 0; k < rate; ++k) {
        double t = static_cast<double>(k) / rate;
        eis_gyro_sample s{};
        s.counter = static_cast<uint32_t>(k);
        s.gyro_x = static_cast<int16_t>(0.4 * std::sin(two_pi * 2.0 * t) * counts);
        s.gyro_y = static_cast<int16_t>(1.5 * std::sin(two_pi * 9.0 * t) * counts);
        s.gyro_z = static_cast<int16_t>(1.0 * std::sin(two_pi * 5.0 * t + 1.0) * counts);
        out.push_back(s);
    }
    return out;
}

std::vector<eis_gyro_sample> &trace()
{
    static std::vector<eis_gyro_sample> samples;
    static const scenario *made_for = nullptr;
    if (made_for != current) {
        samples = current->synthetic
                      ? synthetic_shake(gyro_rate())
                      : trace_samples(load_gyro_trace(gyro_data_dir() + "/hero5.csv"), gyro_rate(), gyro_lsb);
        made_for = current;
    }
    return samples;
}

size_t frame_count()
{
    return trace().size() / static_cast<size_t>(current->samples_per_frame);
}

void fill_record(eis_stat_record &stat, size_t frame)
{
    const int n = current->samples_per_frame;
    stat.sample_count = static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i)
        stat.samples[i] = trace()[frame * static_cast<size_t>(n) + static_cast<size_t>(i)];
}

channel_context &set_up(const scenario &sc)
{
    current = &sc;
    const picture &p = sc.size;
    eis_setup_info s{};
    s.gyro_lsb = gyro_lsb;
    s.gyro_sample_rate = gyro_rate();
    s.gravity_axis = 1;
    s.vin = {p.width, p.height};
    s.vin_bin = {1, 1};
    s.vin_cell = {2.0, 2.0};
    s.vin_frame_rate = 30.0;
    s.vin_vblank = 3.0;
    s.premain = {p.width, p.height};
    s.output = {p.width, p.height};
    s.lens_focal_length = 3000 * p.width / 1920;
    s.hor_table = hor_table;
    s.ver_table = ver_table;
    s.eis_output_width = p.width * 4 / 5 / 16 * 16;
    s.eis_output_height = p.height * 4 / 5 / 8 * 8;
    s.eis_get_stat_mc = harness_get_stat_mc(0);
    s.eis_apply_warp = camera_apply_warp(0);
    init_warp_param(0, s, nullptr, nullptr);
    channel_context &ctx = channel_table[0];
    ctx.frame.frame_time_ms = exposure_ms();
    return ctx;
}

// Runs the motion stages of a frame so that the window stages see real
// rotation records.
void prepare_frame(channel_context &ctx, size_t frame)
{
    fill_record(ctx.frame.stat, frame);
    ctx.frame.sample_count = static_cast<uint16_t>(current->samples_per_frame);
    integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.geometry.gyro_scale), ctx.gyro,
                      ctx.motion, current_frequencies(ctx.vib_readout));
    is_eis_data_ready(ctx.timing, ctx.geometry, ctx.frame, ctx.channel, ctx.motion);
}

void bench_integration(benchmark::State &state)
{
    channel_context &ctx = set_up(scenarios[state.range(0)]);
    size_t frame = 0;
    for (auto _ : state) {
        fill_record(ctx.frame.stat, frame);
        ctx.frame.sample_count = static_cast<uint16_t>(current->samples_per_frame);
        integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.geometry.gyro_scale),
                          ctx.gyro, ctx.motion, current_frequencies(ctx.vib_readout));
        frame = (frame + 1) % frame_count();
    }
}

void bench_selection_and_records(benchmark::State &state)
{
    channel_context &ctx = set_up(scenarios[state.range(0)]);
    prepare_frame(ctx, 0);
    for (auto _ : state)
        is_eis_data_ready(ctx.timing, ctx.geometry, ctx.frame, ctx.channel, ctx.motion);
}

// CPU time of every thread of the process, in seconds.
double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool have_trace(benchmark::State &state)
{
    current = &scenarios[state.range(0)];
    if (trace().size() < static_cast<size_t>(current->samples_per_frame)) {
        state.SkipWithError("no gyro trace (../shared/data/gyro/hero5.csv beside the repository)");
        return false;
    }
    return true;
}

using vcoord_half_fn = void (*)(const warp_inputs &, const table_grid &, warp_state &, frame_window &,
                                grid_half);

void run_vertical_coords(benchmark::State &state, vcoord_half_fn compute)
{
    if (!have_trace(state))
        return;
    channel_context &ctx = set_up(scenarios[state.range(0)]);
    const warp_inputs in = warp_inputs_of(ctx);
    size_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare_frame(ctx, frame);
        frame = (frame + 1) % frame_count();
        state.ResumeTiming();
        frame_window b{};
        compute(in, ctx.warp.ver_grid, ctx.warp, b, grid_half::top);
        compute(in, ctx.warp.ver_grid, ctx.warp, b, grid_half::bottom);
    }
}

// The pruned record search, as the workers run it.
void bench_vertical_coords(benchmark::State &state)
{
    run_vertical_coords(state, compute_vcoord_half);
}

// Every record at every point: the reference the pruned search is measured
// against.
void bench_vertical_coords_plain(benchmark::State &state)
{
    run_vertical_coords(state, compute_vcoord_half_plain);
}

void bench_warp_tables(benchmark::State &state)
{
    if (!have_trace(state))
        return;
    channel_context &ctx = set_up(scenarios[state.range(0)]);
    cycle_harness harness(0, true);
    prepare_frame(ctx, 10);
    const window_state &win = ctx.window;
    if (find_input(warp_inputs_of(ctx), ctx.life, ctx.warp.workers, ctx.window) != search_window ||
        set_warp_input(win.unaligned_input, ctx.geometry.main_size.height, ctx.window.final_input,
                       ctx.geometry.premain_size) != 0 ||
        set_hwarp_vgrid(win.final_input, ctx.warp.hor_grid) != 0) {
        state.SkipWithError("no input window");
        return;
    }
    for (auto _ : state) {
        compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
        write_warp_tables(ctx.warp, ctx.geometry.main_size, ctx.window.final_input, ctx.output.tables);
    }
}

// A whole cycle with the real threads. The CPU column counts the
// generation thread; cpu_all_threads_us adds the workers (their share of
// the search and their wake-ups), the apply thread and the harness.
// Chooses the path controller with a look-ahead of k frames; k < 0 leaves
// the filters.
bool choose_path(benchmark::State &state, channel_context &ctx, int k)
{
    if (k < 0)
        return true;
    eis_path_setup p{};
    p.size = sizeof p;
    p.mode = EIS_PATH_CONTROLLER;
    p.lookahead_frames = static_cast<uint32_t>(k);
    if (configure_path(p, p.size, ctx) != 0) {
        state.SkipWithError("the path controller was refused");
        return false;
    }
    return true;
}

void run_whole_cycle(benchmark::State &state, bool plain, int lookahead = -1)
{
    if (!have_trace(state))
        return;
    channel_context &ctx = set_up(scenarios[state.range(0)]);
    if (!choose_path(state, ctx, lookahead))
        return;
    reference_search_wanted.store(plain);
    set_flag(ctx.life, flag_warp_enabled);
    cycle_harness harness(0, true);
    size_t frame = 0;
    auto next_record = [&frame](eis_stat_record &stat, eis_stat_control &control) {
        fill_record(stat, frame);
        control.frame_time_ms = static_cast<float>(exposure_ms());
        frame = (frame + 1) % frame_count();
        return true;
    };
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state)
        harness.run(next_record);
    state.counters["cpu_all_threads_us"] =
        1e6 * (process_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
}

void bench_whole_cycle(benchmark::State &state)
{
    run_whole_cycle(state, false);
}

void bench_whole_cycle_plain(benchmark::State &state)
{
    run_whole_cycle(state, true);
}

// The whole cycle with the path controller (second argument: look-ahead
// frames; -1 the filters, the same run's reference).
void bench_whole_cycle_path(benchmark::State &state)
{
    run_whole_cycle(state, false, static_cast<int>(state.range(1)));
}

// The controller's own step per frame: the camera's integration, its row
// selection, the horizon and the plan (the warp stages left out).
void bench_path_step(benchmark::State &state)
{
    if (!have_trace(state))
        return;
    channel_context &ctx = set_up(scenarios[state.range(0)]);
    if (!choose_path(state, ctx, static_cast<int>(state.range(1))))
        return;
    size_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill_record(ctx.frame.stat, frame);
        ctx.frame.sample_count = static_cast<uint16_t>(current->samples_per_frame);
        integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.geometry.gyro_scale),
                          ctx.gyro, ctx.motion, current_frequencies(ctx.vib_readout));
        frame = (frame + 1) % frame_count();
        state.ResumeTiming();
        float f = 0.0f;
        benchmark::DoNotOptimize(run_path_step(ctx, static_cast<uint32_t>(frame), f));
    }
}

void scenario_args(benchmark::internal::Benchmark *b)
{
    for (int i = 0; i < static_cast<int>(sizeof scenarios / sizeof scenarios[0]); ++i)
        b->Arg(i);
    b->ArgName("scenario");
}

} // namespace

// Scenarios: 0 1080p/31 records, 1 4K/31, 2 1080p/56, 3 4K/56, 4 1080p/31
// synthetic shake, 5 4K/56 synthetic shake.
BENCHMARK(bench_integration)->Arg(0);
BENCHMARK(bench_selection_and_records)->Arg(0)->Arg(2);
BENCHMARK(bench_vertical_coords)->Apply(scenario_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_vertical_coords_plain)->Apply(scenario_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_warp_tables)->Apply(scenario_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_whole_cycle)->Apply(scenario_args)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(bench_whole_cycle_plain)->Apply(scenario_args)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(bench_whole_cycle_path)
    ->ArgsProduct({{0, 1}, {-1, 0, 15, -1, 0, 15}})
    ->ArgNames({"scenario", "lookahead"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(bench_path_step)->ArgsProduct({{0, 2}, {0, 15}})->ArgNames({"scenario", "lookahead"});

BENCHMARK_MAIN();
