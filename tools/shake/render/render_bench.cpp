// Per-frame costs of a 1080p clip, one core each: rendering an input frame
// of the default camera, applying a delivered warp to it, and writing it as
// PNG. eis-render spends the sum of the three (twice the last) per frame and
// core; docs/shake-lab.md relates it to the comparison's run time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "camera_geometry.h"
#include "channel_replay.h"
#include "frame_builder.h"
#include "frame_renderer.h"
#include "orientation_track.h"
#include "scene_view.h"
#include "setup_file.h"
#include "table_dump.h"
#include "warp_dump.h"
#include "warper_model.h"

namespace {

using namespace shake;

// Two seconds of hand-held-like shake on all three axes at 1000 Hz.
gyro_trace shake_trace()
{
    constexpr double pi = 3.14159265358979323846;
    gyro_trace t;
    for (int i = 0; i <= 2000; ++i) {
        double s = i / 1000.0;
        t.time_s.push_back(s);
        t.gx.push_back(0.3 * std::sin(2 * pi * 1.3 * s) + 0.1 * std::sin(2 * pi * 7 * s + 1));
        t.gy.push_back(0.4 * std::sin(2 * pi * 2.1 * s + 0.5) + 0.15 * std::sin(2 * pi * 9 * s));
        t.gz.push_back(0.5 * std::sin(2 * pi * 1.7 * s + 2) + 0.1 * std::sin(2 * pi * 11 * s + 0.3));
    }
    return t;
}

struct clip_fixture {
    eis_setup_info setup = default_setup();
    gyro_trace trace = shake_trace();
    camera_geometry camera = camera_from_setup(setup, 10.0);
    orientation_track track{trace};
    scene_view scene = scene_for_clip(cv::Mat(), camera, track, 60);
    frame_renderer renderer{camera, track, scene};
    std::vector<delivered_warp> warps;

    clip_fixture()
    {
        channel_replay channel(setup);
        replay_frames frames =
            build_frames(trace, {setup.gyro_lsb, setup.gyro_sample_rate, setup.vin_frame_rate, 0});
        std::string path = "/tmp/shake_render_bench_warps.bin";
        table_dump dump(path);
        channel.run(frames, 10.0f, &dump);
        dump.finish();
        warps = read_warp_dump(path);
    }
};

clip_fixture &fixture()
{
    static clip_fixture f;
    return f;
}

void render_frame(benchmark::State &state)
{
    clip_fixture &f = fixture();
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.renderer.render(k++ % 60, 1));
}
BENCHMARK(render_frame)->Unit(benchmark::kMillisecond);

void apply_warp_to_frame(benchmark::State &state)
{
    clip_fixture &f = fixture();
    cv::Mat input = f.renderer.render(10, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(apply_warp(f.warps[10], input, 1));
}
BENCHMARK(apply_warp_to_frame)->Unit(benchmark::kMillisecond);

void encode_png(benchmark::State &state)
{
    cv::Mat input = fixture().renderer.render(10, 1);
    std::vector<uchar> bytes;
    for (auto _ : state)
        cv::imencode(".png", input, bytes,
                     {cv::IMWRITE_PNG_COMPRESSION, 1, cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_RLE});
}
BENCHMARK(encode_png)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
