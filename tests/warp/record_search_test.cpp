// The pruned record search against the plain one, which evaluates every
// record at every point: the same record, row and pitch terms at every grid
// point, over the recorded traces and synthetic motion, for every sensor
// type, both lens models and with the output lens mapping on and off; and on
// records built to tie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "channel/frame_loop.h"
#include "channel/warp_param_init.h"
#include "motion/gyro_integration.h"
#include "motion/rotation_records.h"
#include "motion/sample_selection.h"
#include "support/gyro_trace.h"
#include "support/test_camera.h"
#include "support/test_setup.h"
#include "warp/record_search.h"
#include "warp/vertical_coords.h"

namespace {

constexpr double gyro_lsb = 16.4;
constexpr float focal_px = 1500.0f; // 3000 um over 2 um cells

test_tables tables;

// A lens whose radius grows more slowly than f * theta, one entry per degree.
constexpr int lens_entries = 81;
const std::vector<float> &lens_radii()
{
    static const std::vector<float> r = [] {
        std::vector<float> v(lens_entries);
        for (int i = 0; i < lens_entries; ++i) {
            double theta = i * M_PI / 180.0;
            v[static_cast<size_t>(i)] = static_cast<float>(focal_px * theta * (1.0 - 0.05 * theta * theta));
        }
        return v;
    }();
    return r;
}
std::vector<double> lens_heap;

struct lens_choice {
    bool table;
    bool skip_output_lens_map;
};

channel_context &set_up(uint8_t sensor_type, lens_choice lens, int gyro_rate, bool smoothing)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat = camera_get_stat(0);
    s.eis_apply_warp = camera_apply_warp(0);
    s.gyro_lsb = gyro_lsb;
    s.gyro_sample_rate = gyro_rate;
    s.sensor_type = sensor_type;
    s.smooth_window = smoothing ? 16 : 0;
    s.filter_flags = lens.skip_output_lens_map ? EIS_FILTER_SKIP_OUTPUT_LENS_MAP : 0;
    if (lens.table) {
        s.lens_mode = EIS_LENS_MODE_TABLE;
        s.lens_fov = 2.0f * (lens_entries - 1);
        s.lens_radius_table = lens_radii().data();
        s.lens_radius_count = lens_entries;
        int64_t bytes = lens_lut_heap_bytes(s);
        lens_heap.assign(static_cast<size_t>(bytes) / sizeof(double) + 1, 0.0);
        s.heap_addr = lens_heap.data();
        s.heap_size = static_cast<int32_t>(bytes);
    }
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    channel_context &ctx = channel_table[0];
    ctx.frame.frame_time_ms = gyro_rate == 56 * 30 ? 3.0 : 10.0;
    return ctx;
}

// The frame's rotation records from its samples, as the frame cycle makes them.
void make_records(channel_context &ctx, const eis_gyro_sample *samples, int n)
{
    ctx.frame.stat.sample_count = static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i)
        ctx.frame.stat.samples[i] = samples[i];
    ctx.frame.sample_count = static_cast<uint16_t>(n);
    integrate_samples(ctx.frame, take_integration_params(ctx.frame.tuning, ctx.setup().geometry.gyro_scale),
                      ctx.setup().gyro, ctx.motion, current_frequencies(ctx.vib_readout));
    is_eis_data_ready(ctx.setup().timing, ctx.setup().geometry, ctx.frame, ctx.setup().channel, ctx.motion);
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Both searches over every point of the grid, each carrying its own state
// from point to point as the grid walk does. Returns the number of points
// that differ and reports the first.
int compare_searches(const channel_context &ctx, const std::string &where)
{
    const int rows = ctx.warp.ver_grid.rows;
    const int cols = ctx.warp.ver_grid.cols;
    const bool skip = (ctx.frame.tuning.filter_flags & EIS_FILTER_SKIP_OUTPUT_LENS_MAP) != 0;
    const float f = ctx.frame.focal_length_px;
    std::vector<float> xs(static_cast<size_t>(rows * cols)), ys(xs.size());
    double max_x = 0.0, max_y = 0.0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float x = static_cast<float>(ctx.setup().geometry.output_scale_x * ctx.warp.ver_points[r][c].x);
            float y = static_cast<float>(ctx.setup().geometry.output_scale_y * ctx.warp.ver_points[r][c].y);
            output_point_in_ideal(ctx.setup().lens, skip, f, x, y);
            xs[static_cast<size_t>(r * cols + c)] = x;
            ys[static_cast<size_t>(r * cols + c)] = y;
            max_x = std::max(max_x, std::fabs(static_cast<double>(x)));
            max_y = std::max(max_y, std::fabs(static_cast<double>(y)));
        }
    record_search_frame frame;
    prepare_record_search(frame, warp_inputs_of(ctx), max_x, max_y);
    record_choice plain{0, 0.0, {0.0f, 0.0f}};
    record_choice pruned = plain;
    int differ = 0;
    for (int p = 0; p < rows * cols; ++p) {
        const double previous = ctx.warp.ver_points[p / cols][p % cols].src_y;
        plain_record_search(frame, xs[static_cast<size_t>(p)], ys[static_cast<size_t>(p)], previous, plain);
        // Guess the neighbour's record, as the grid walk does; any guess
        // must give the same result, so a poor one is tried at every third.
        const int32_t guess = p % 3 == 0 ? (p * 7) % (frame.count > 0 ? frame.count : 1) : pruned.chosen;
        pruned_record_search(frame, xs[static_cast<size_t>(p)], ys[static_cast<size_t>(p)], previous, guess,
                             pruned);
        if (plain.chosen != pruned.chosen || !same_bits(plain.row, pruned.row) ||
            !same_bits(plain.terms.ftp, pruned.terms.ftp) || !same_bits(plain.terms.tpf, pruned.terms.tpf)) {
            if (differ++ == 0)
                ADD_FAILURE() << where << ", point " << p / cols << "," << p % cols << ": plain record "
                              << plain.chosen << " row " << plain.row << ", pruned record " << pruned.chosen
                              << " row " << pruned.row;
        }
    }
    return differ;
}

// The whole half computation, pruned and plain, from the same starting
// points: every source row, provisional column and bound alike.
void expect_same_grids(channel_context &ctx, const std::string &where)
{
    static warp_point_grid start_ver, start_hor, plain_ver, plain_hor;
    std::memcpy(start_ver, ctx.warp.ver_points, sizeof start_ver);
    std::memcpy(start_hor, ctx.warp.hor_points, sizeof start_hor);
    frame_window plain_top{}, plain_bottom{}, top{}, bottom{};
    compute_vcoord_half_plain(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, plain_top, grid_half::top);
    compute_vcoord_half_plain(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, plain_bottom,
                              grid_half::bottom);
    std::memcpy(plain_ver, ctx.warp.ver_points, sizeof plain_ver);
    std::memcpy(plain_hor, ctx.warp.hor_points, sizeof plain_hor);
    std::memcpy(ctx.warp.ver_points, start_ver, sizeof start_ver);
    std::memcpy(ctx.warp.hor_points, start_hor, sizeof start_hor);
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, top, grid_half::top);
    compute_vcoord_half(warp_inputs_of(ctx), ctx.warp.ver_grid, ctx.warp, bottom, grid_half::bottom);
    EXPECT_EQ(std::memcmp(plain_ver, ctx.warp.ver_points, sizeof plain_ver), 0) << where;
    EXPECT_EQ(std::memcmp(plain_hor, ctx.warp.hor_points, sizeof plain_hor), 0) << where;
    EXPECT_EQ(std::memcmp(&plain_top, &top, sizeof top), 0) << where;
    EXPECT_EQ(std::memcmp(&plain_bottom, &bottom, sizeof bottom), 0) << where;
}

// ---- Motion -------------------------------------------------------------------

std::vector<eis_gyro_sample> rates_to_samples(int rate, double seconds, double (*gx)(double),
                                              double (*gy)(double), double (*gz)(double))
{
    const double counts = 180.0 / M_PI * gyro_lsb;
    std::vector<eis_gyro_sample> out;
    for (int k = 0; k < static_cast<int>(seconds * rate); ++k) {
        double t = static_cast<double>(k) / rate;
        eis_gyro_sample s{};
        s.counter = static_cast<uint32_t>(k);
        s.gyro_x = static_cast<int16_t>(std::lround(gx(t) * counts));
        s.gyro_y = static_cast<int16_t>(std::lround(gy(t) * counts));
        s.gyro_z = static_cast<int16_t>(std::lround(gz(t) * counts));
        out.push_back(s);
    }
    return out;
}

struct motion {
    std::string name;
    std::vector<eis_gyro_sample> (*samples)(int rate);
};

std::vector<eis_gyro_sample> constant_rates(int rate)
{
    return rates_to_samples(
        rate, 0.5, [](double) { return 0.6; }, [](double) { return -0.4; }, [](double) { return 0.3; });
}

// Up to 6 rad/s at 7 to 13 Hz: well beyond hand-held shake.
std::vector<eis_gyro_sample> fast_shake(int rate)
{
    return rates_to_samples(
        rate, 0.5, [](double t) { return 4.0 * std::sin(2 * M_PI * 7.0 * t); },
        [](double t) { return 6.0 * std::sin(2 * M_PI * 13.0 * t + 1.0); },
        [](double t) { return 3.0 * std::sin(2 * M_PI * 11.0 * t + 2.0); });
}

struct configuration {
    uint8_t sensor_type;
    lens_choice lens;
    int samples_per_frame; // 33 gives 31 records with a 10 ms exposure, 56 gives 56
    bool smoothing;
};

std::string describe(const configuration &c)
{
    return "sensor type " + std::to_string(c.sensor_type) + (c.lens.table ? ", table lens" : ", equidistant") +
           (c.lens.skip_output_lens_map ? ", output lens map skipped" : "") + ", " +
           std::to_string(c.samples_per_frame) + " samples" + (c.smoothing ? ", smoothed" : "");
}

std::vector<configuration> configurations()
{
    std::vector<configuration> out;
    for (uint8_t type : {0, 1, 2})
        for (bool table : {false, true})
            for (bool skip : {false, true})
                out.push_back({type, {table, skip}, type == 2 ? 56 : 33, false});
    out.push_back({0, {false, false}, 56, true});
    out.push_back({2, {true, false}, 33, true});
    return out;
}

// Every frame of the samples through both searches; returns the frames run.
int replay_and_compare(const configuration &c, const std::vector<eis_gyro_sample> &samples,
                       const std::string &name)
{
    channel_context &ctx = set_up(c.sensor_type, c.lens, c.samples_per_frame * 30, c.smoothing);
    const size_t n = static_cast<size_t>(c.samples_per_frame);
    int frames = 0;
    for (size_t first = 0; first + n <= samples.size(); first += n, ++frames) {
        make_records(ctx, &samples[first], c.samples_per_frame);
        const std::string where = name + ", " + describe(c) + ", frame " + std::to_string(frames);
        if (compare_searches(ctx, where) != 0)
            break;
        // The full computation on some frames, which also moves the grid
        // walk's previous rows along.
        if (frames % 4 == 0)
            expect_same_grids(ctx, where);
    }
    return frames;
}

TEST(pruned_search, equals_the_plain_search_on_every_recorded_trace)
{
    const std::vector<std::string> names = gyro_trace_names();
    ASSERT_FALSE(names.empty()) << "no traces in " << gyro_data_dir();
    for (const configuration &c : configurations())
        for (const std::string &name : names) {
            gyro_trace trace = load_gyro_trace(gyro_data_dir() + "/" + name);
            ASSERT_FALSE(trace.time_s.empty()) << name;
            int frames = replay_and_compare(c, trace_samples(trace, c.samples_per_frame * 30, gyro_lsb), name);
            EXPECT_GT(frames, 20) << name;
        }
}

TEST(pruned_search, equals_the_plain_search_on_synthetic_motion)
{
    const motion motions[] = {{"constant rates", constant_rates}, {"fast shake", fast_shake}};
    for (const configuration &c : configurations())
        for (const motion &m : motions)
            EXPECT_GT(replay_and_compare(c, m.samples(c.samples_per_frame * 30), m.name), 10) << m.name;
}

// ---- Records built to tie -------------------------------------------------------

// Records with no pitch or roll give one source row at every record; yaws
// tell them apart. Their rows are then placed at chosen distances from it.
struct tie_case {
    std::string name;
    std::vector<double> offsets; // row_y - source row, per record
    int expected;                // the record the tie rule picks
};

TEST(pruned_search, follows_the_tie_rule_on_rows_placed_to_tie)
{
    const double t = 1e-6;
    const tie_case cases[] = {
        {"equal distances, later wins", {-30.0, 30.0}, 1},
        {"later within the tolerance", {-30.0, 30.0 + 0.5 * t}, 1},
        {"later beyond the tolerance", {-30.0, 30.0 + 2 * t}, 0},
        {"a chain drifting within the tolerance", {-30.0, 30.0 + 0.9 * t, -30.0 - 1.8 * t, 30.0 + 2.7 * t}, 3},
        {"a far record after the nearest", {2.0, 50.0, 90.0, -2.0 - 0.5 * t}, 3},
        {"rows out of order", {60.0, -5.0, 40.0, 5.0, -80.0, -5.0 - 0.9 * t}, 5},
        // Less than the tolerance below the source row counts as negative,
        // so the next record, 1.2 tolerances away, is 1.7 beyond it.
        {"a row just below counts negative", {-0.5 * t, 1.2 * t}, 0},
    };
    for (lens_choice lens : {lens_choice{false, false}, lens_choice{true, true}}) {
        channel_context &ctx = set_up(0, lens, 33 * 30, false);
        for (const tie_case &tc : cases) {
            const int n = static_cast<int>(tc.offsets.size());
            angle_triple triples[EIS_MAX_SAMPLES] = {};
            for (int i = 0; i < n; ++i)
                triples[i].yaw = 0.01 * i;
            build_rotation_records(ctx.setup().geometry, triples, n, ctx.motion.rotation);
            // One point; its source row is the same under every record.
            float xs = 300.0f, ys = 200.0f;
            record_search_frame frame;
            prepare_record_search(frame, warp_inputs_of(ctx), 960.0, 540.0);
            record_choice probe{0, 0.0, {0.0f, 0.0f}};
            plain_record_search(frame, xs, ys, 0.0, probe);
            for (int i = 0; i < n; ++i)
                ctx.motion.rotation.records[i].row_y = probe.row + tc.offsets[static_cast<size_t>(i)];
            prepare_record_search(frame, warp_inputs_of(ctx), 960.0, 540.0);
            ASSERT_TRUE(frame.prunable) << tc.name;
            record_choice plain{0, 0.0, {0.0f, 0.0f}};
            plain_record_search(frame, xs, ys, 0.0, plain);
            EXPECT_EQ(plain.chosen, tc.expected) << tc.name;
            for (int guess = 0; guess < n; ++guess) {
                record_choice pruned{0, 0.0, {0.0f, 0.0f}};
                pruned_record_search(frame, xs, ys, 0.0, guess, pruned);
                EXPECT_EQ(pruned.chosen, plain.chosen) << tc.name << ", guess " << guess;
                EXPECT_TRUE(same_bits(pruned.row, plain.row)) << tc.name;
            }
            // With a second record's row known as well (a neighbour's along
            // a grid row), which also bounds the candidates.
            auto row_of = [&](int i) {
                return candidate_row(*frame.lens, frame.records[i], frame.terms[i], frame.skip_lens, frame.f, xs, ys);
            };
            for (int guess = 0; guess < n; ++guess)
                for (int other = 0; other < n; ++other) {
                    record_choice pruned{0, 0.0, {0.0f, 0.0f}};
                    pruned_record_search_from_rows(frame, xs, ys, 0.0, guess, row_of(guess), other, row_of(other),
                                                   pruned);
                    EXPECT_EQ(pruned.chosen, plain.chosen) << tc.name << ", guess " << guess << ", other " << other;
                    EXPECT_TRUE(same_bits(pruned.row, plain.row)) << tc.name;
                }
        }
    }
}

// Random records of every kind the pruning must survive or decline: large
// rolls and pitches, rows near-tied at random, rows out of order, records
// too far for any to be chosen.
TEST(pruned_search, equals_the_plain_search_on_random_records)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (lens_choice lens : {lens_choice{false, false}, lens_choice{false, true}, lens_choice{true, false}}) {
        channel_context &ctx = set_up(0, lens, 33 * 30, false);
        for (int trial = 0; trial < 300; ++trial) {
            const int n = 2 + static_cast<int>(rng() % (EIS_MAX_SAMPLES - 1));
            const double spread = trial % 3 == 0 ? 0.5 : trial % 3 == 1 ? 0.05 : 0.002;
            angle_triple triples[EIS_MAX_SAMPLES] = {};
            for (int i = 0; i < n; ++i)
                triples[i] = {spread * unit(rng), spread * unit(rng), spread * unit(rng)};
            build_rotation_records(ctx.setup().geometry, triples, n, ctx.motion.rotation);
            if (trial % 5 == 1) // out of order
                for (int i = 0; i < n; ++i)
                    ctx.motion.rotation.records[i].row_y = 600.0 * unit(rng);
            if (trial % 5 == 2) // pairs of rows a tolerance apart
                for (int i = 1; i < n; i += 2)
                    ctx.motion.rotation.records[i].row_y = ctx.motion.rotation.records[i - 1].row_y + 1e-6 * unit(rng);
            if (trial % 17 == 3) // nothing within reach
                for (int i = 0; i < n; ++i)
                    ctx.motion.rotation.records[i].row_y += 30000.0;
            compare_searches(ctx, "random trial " + std::to_string(trial));
            // The grid walk settles most points from the speculated rows
            // alone; on these records that must give the plain result too.
            expect_same_grids(ctx, "random trial " + std::to_string(trial));
        }
    }
}

} // namespace
