// Per-frame cost of each stage and of a whole cycle, at 1080p and at 4K,
// on a recorded trace. Set-up stays outside the timed loops; each iteration
// is one frame.
//
//   cmake -S . -B build/bench -DEIS_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench -j && build/bench/bench/stage_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>

#include "channel/frame_loop.h"
#include "channel/path_channel.h"
#include "channel/vcoord_workers.h"
#include "motion/gyro_integration.h"
#include "motion/sample_selection.h"
#include "stage_scenarios.h"
#include "support/cycle_harness.h"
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

void bench_integration(benchmark::State &state)
{
    channel_context &ctx = set_up(stage_scenarios[state.range(0)]);
    size_t frame = 0;
    for (auto _ : state) {
        integrate_frame(ctx, frame);
        frame = (frame + 1) % frame_count();
    }
}

void bench_selection_and_records(benchmark::State &state)
{
    channel_context &ctx = set_up(stage_scenarios[state.range(0)]);
    prepare_frame(ctx, 0);
    for (auto _ : state)
        is_eis_data_ready(ctx.setup().timing, ctx.setup().geometry, ctx.frame, ctx.setup().channel,
                          ctx.motion);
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
    if (!have_trace(stage_scenarios[state.range(0)])) {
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
    channel_context &ctx = set_up(stage_scenarios[state.range(0)]);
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
    channel_context &ctx = set_up(stage_scenarios[state.range(0)]);
    cycle_harness harness(0, true);
    prepare_frame(ctx, 10);
    const window_state &win = ctx.window;
    if (find_input(warp_inputs_of(ctx), ctx.life, ctx.warp.workers, ctx.window) != search_window ||
        set_warp_input(win.unaligned_input, ctx.setup().geometry.main_size.height, ctx.window.final_input,
                       ctx.setup().geometry.premain_size) != 0 ||
        set_hwarp_vgrid(win.final_input, ctx.warp.hor_grid) != 0) {
        state.SkipWithError("no input window");
        return;
    }
    for (auto _ : state) {
        compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
        write_warp_tables(ctx.warp, ctx.setup().geometry.main_size, ctx.window.final_input,
                          ctx.output.tables);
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
    channel_context &ctx = set_up(stage_scenarios[state.range(0)]);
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
    channel_context &ctx = set_up(stage_scenarios[state.range(0)]);
    if (!choose_path(state, ctx, static_cast<int>(state.range(1))))
        return;
    size_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        integrate_frame(ctx, frame);
        frame = (frame + 1) % frame_count();
        state.ResumeTiming();
        float f = 0.0f;
        uint32_t planned_tag = 0;
        benchmark::DoNotOptimize(run_path_step(ctx, static_cast<uint32_t>(frame), f, planned_tag));
    }
}

void scenario_args(benchmark::internal::Benchmark *b)
{
    for (int i = 0; i < static_cast<int>(sizeof stage_scenarios / sizeof stage_scenarios[0]); ++i)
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
