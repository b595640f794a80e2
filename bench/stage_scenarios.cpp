/*
 * Supplies the stage benchmarks with gyro frames and a configured channel 0. One pointer, current,
 * names the scenario in force: set_up and have_trace move it, and the sample rate, exposure, trace
 * and frame count follow from it. Samples are loaded or synthesised at the first use after a
 * switch, then cut into frames that are copied into the channel's record and integrated.
 */
#include "stage_scenarios.h"

#include <cmath>
#include <vector>

#include "channel/frame_loop.h"
#include "channel/warp_param_init.h"
#include "motion/gyro_integration.h"
#include "support/cycle_harness.h"
#include "support/gyro_trace.h"
#include "support/test_camera.h"

const scenario stage_scenarios[6] = {
    {{1920, 1080}, 33, false}, {{3840, 2160}, 33, false}, {{1920, 1080}, 56, false},
    {{3840, 2160}, 56, false}, {{1920, 1080}, 33, true},  {{3840, 2160}, 56, true},
};

namespace {

constexpr double gyro_lsb = 16.4;

int16_t hor_table[EIS_TABLE_BUFFER_BYTES / 2];
int16_t ver_table[EIS_TABLE_BUFFER_BYTES / 2];

const scenario *current = &stage_scenarios[0];

int gyro_rate()
{
    return current->samples_per_frame * 30;
}

// Shake of 2 to 9 Hz on the three axes, up to 1.5 rad/s.
std::vector<eis_gyro_sample> synthetic_shake(int rate)
{
    const double two_pi = 2.0 * 3.141592653589793;
    // At 16.4 counts per degree per second, 1 rad/s is about 940 counts, so the 1.5 rad/s peak is
    // about 1409 and fits int16_t.
    const double counts = 180.0 / 3.141592653589793 * gyro_lsb; // per rad/s
    std::vector<eis_gyro_sample> out;
    // One second of samples: the 2, 9 and 5 Hz sines complete whole periods in it, so wrapping
    // from the last frame to frame 0 causes no jump.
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
    // The cache is keyed on the scenario's address, not its contents; a scenario edited in place
    // would keep its old samples.
    if (made_for != current) {
        samples = current->synthetic
                      ? synthetic_shake(gyro_rate())
                      : trace_samples(load_gyro_trace(gyro_data_dir() + "/hero5.csv"), gyro_rate(), gyro_lsb);
        made_for = current;
    }
    return samples;
}

} // namespace

int samples_per_frame()
{
    return current->samples_per_frame;
}

double exposure_ms()
{
    return current->samples_per_frame == EIS_MAX_SAMPLES ? 3.0 : 10.0;
}

size_t frame_count()
{
    // Rounds down, so a partial last frame is dropped; an empty trace gives 0, which have_trace
    // turns into false.
    return trace().size() / static_cast<size_t>(current->samples_per_frame);
}

bool have_trace(const scenario &sc)
{
    current = &sc;
    return frame_count() > 0;
}

void fill_record(eis_stat_record &stat, size_t frame)
{
    const int n = current->samples_per_frame;
    stat.sample_count = static_cast<uint32_t>(n);
    // frame must be below frame_count(), as the product indexes the trace directly.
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
    // Four fifths of the picture, rounded down to a multiple of 16 across and 8 down: 3840 x 2160
    // gives 3072 x 1728.
    s.eis_output_width = p.width * 4 / 5 / 16 * 16;
    s.eis_output_height = p.height * 4 / 5 / 8 * 8;
    s.eis_get_stat_mc = harness_get_stat_mc(0);
    s.eis_apply_warp = camera_apply_warp(0);
    init_warp_param(0, s, nullptr, nullptr);
    channel_context &ctx = channel_table[0];
    ctx.frame.frame_time_ms = exposure_ms();
    return ctx;
}

void integrate_frame(channel_context &ctx, size_t frame)
{
    fill_record(ctx.frame.stat, frame);
    ctx.frame.sample_count = static_cast<uint16_t>(current->samples_per_frame);
    integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.setup().geometry.gyro_scale),
                      ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
}

void prepare_frame(channel_context &ctx, size_t frame)
{
    integrate_frame(ctx, frame);
    is_eis_data_ready(ctx.setup().timing, ctx.setup().geometry, ctx.frame, ctx.setup().channel, ctx.motion);
}
