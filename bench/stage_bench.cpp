// Per-frame cost of each stage and of a whole cycle, at 1080p and at 4K,
// on a recorded trace. Set-up stays outside the timed loops; each iteration
// is one frame.
//
//   cmake -S . -B build/bench -DEIS_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench -j && build/bench/bench/stage_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "channel/frame_loop.h"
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

constexpr int gyro_rate = 1000;
constexpr double gyro_lsb = 16.4;
constexpr int samples_per_frame = 33; // 30 frames per second

int16_t hor_table[EIS_TABLE_BUFFER_BYTES / 2];
int16_t ver_table[EIS_TABLE_BUFFER_BYTES / 2];

struct picture {
    int32_t width;
    int32_t height;
};
const picture pictures[] = {{1920, 1080}, {3840, 2160}};

std::vector<eis_gyro_sample> &trace()
{
    static std::vector<eis_gyro_sample> samples =
        trace_samples(load_gyro_trace(gyro_data_dir() + "/hero5.csv"), gyro_rate, gyro_lsb);
    return samples;
}

size_t frame_count()
{
    return trace().size() / samples_per_frame;
}

void fill_record(eis_stat_record &stat, size_t frame)
{
    stat.sample_count = samples_per_frame;
    for (int i = 0; i < samples_per_frame; ++i)
        stat.samples[i] = trace()[frame * samples_per_frame + static_cast<size_t>(i)];
}

channel_context &set_up(const picture &p)
{
    eis_setup_info s{};
    s.gyro_lsb = gyro_lsb;
    s.gyro_sample_rate = gyro_rate;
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
    ctx.timing.frame_time_ms = 10.0;
    return ctx;
}

// Runs the motion stages of a frame so that the window stages see real
// rotation records.
void prepare_frame(channel_context &ctx, size_t frame)
{
    fill_record(ctx.stat, frame);
    ctx.sample_count = samples_per_frame;
    integrate_samples(ctx, take_integration_params(ctx));
    is_eis_data_ready(ctx);
}

void bench_integration(benchmark::State &state)
{
    channel_context &ctx = set_up(pictures[state.range(0)]);
    size_t frame = 0;
    for (auto _ : state) {
        fill_record(ctx.stat, frame);
        ctx.sample_count = samples_per_frame;
        integrate_samples(ctx, take_integration_params(ctx));
        frame = (frame + 1) % frame_count();
    }
}

void bench_selection_and_records(benchmark::State &state)
{
    channel_context &ctx = set_up(pictures[state.range(0)]);
    prepare_frame(ctx, 0);
    for (auto _ : state)
        is_eis_data_ready(ctx);
}

void bench_vertical_coords(benchmark::State &state)
{
    channel_context &ctx = set_up(pictures[state.range(0)]);
    size_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare_frame(ctx, frame);
        frame = (frame + 1) % frame_count();
        state.ResumeTiming();
        frame_window b{};
        compute_vcoord_half(ctx, b, grid_half::top);
        compute_vcoord_half(ctx, b, grid_half::bottom);
    }
}

void bench_warp_tables(benchmark::State &state)
{
    channel_context &ctx = set_up(pictures[state.range(0)]);
    cycle_harness harness(0, true);
    prepare_frame(ctx, 10);
    const window_state &win = ctx.window;
    if (find_input(ctx) != search_window ||
        set_warp_input(win.unaligned_input, ctx.geometry.main_size.height, ctx.window.final_input,
                       ctx.geometry.premain_size) != 0 ||
        set_hwarp_vgrid(win.final_input, ctx.hor_grid) != 0) {
        state.SkipWithError("no input window");
        return;
    }
    for (auto _ : state) {
        compute_hor_vectors(ctx);
        write_warp_tables(ctx, ctx.window.final_input);
    }
}

void bench_whole_cycle(benchmark::State &state)
{
    channel_context &ctx = set_up(pictures[state.range(0)]);
    set_flag(ctx, flag_warp_enabled);
    cycle_harness harness(0, true);
    size_t frame = 0;
    auto next_record = [&frame](eis_stat_record &stat, eis_stat_control &control) {
        fill_record(stat, frame);
        control.frame_time_ms = 10.0f;
        frame = (frame + 1) % frame_count();
        return true;
    };
    for (auto _ : state)
        harness.run(next_record);
}

} // namespace

BENCHMARK(bench_integration)->Arg(0)->Name("integration/1080p");
BENCHMARK(bench_selection_and_records)->Arg(0)->Name("selection_and_records/1080p");
BENCHMARK(bench_vertical_coords)->Arg(0)->Name("vertical_coords/1080p")->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_vertical_coords)->Arg(1)->Name("vertical_coords/4K")->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_warp_tables)->Arg(0)->Name("warp_tables/1080p")->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_warp_tables)->Arg(1)->Name("warp_tables/4K")->Unit(benchmark::kMicrosecond);
BENCHMARK(bench_whole_cycle)->Arg(0)->Name("whole_cycle/1080p")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(bench_whole_cycle)->Arg(1)->Name("whole_cycle/4K")->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
