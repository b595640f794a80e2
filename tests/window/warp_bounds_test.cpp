// What the picture warper reads, over the real frame cycle: every published
// full warp must describe a window inside the pre-main picture, and every
// point the warper samples through the two tables must lie inside that
// window; every frame without a full warp must publish the default window.
//
// The warper fetches only the described window, so a sampled point outside
// it reads memory that was never fetched: the fault shows up as garbage at
// the picture's edges, not as a crash, and only under motion. The checks
// therefore decode the tables exactly as the warper uses them, after every
// cycle of recorded and synthetic motion, under each lens model, sensor
// timing type, smoothing setting and optical centre.
//
// Pre-main and main 1920 x 1080, EIS output 1536 x 864, f = 1500 px.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "channel/channel_context.h"
#include "support/cycle_harness.h"
#include "support/gyro_trace.h"
#include "support/test_camera.h"
#include "support/test_setup.h"
#include "warp/lens_model.h"

namespace {

constexpr unsigned ch = 0;
constexpr int gyro_rate = 1000;
constexpr double gyro_lsb = 16.4;
constexpr int samples_per_frame = 33; // 30 fps at 1000 Hz
constexpr float exposure_ms = 8.0f;
constexpr double focal_px = 1500.0;
// One table unit: the tables truncate toward zero in 1/16 pixel.
constexpr double tolerance_px = 1.0 / 16.0;
// Every this many main pixels along the main picture's border.
constexpr int border_step = 4;

test_tables tables;

// ---- Motion -----------------------------------------------------------------

struct rates {
    double yaw, pitch, rotate; // rad/s
};

int16_t counts(double rad_s)
{
    double c = std::round(rad_s * 180.0 / M_PI * gyro_lsb);
    return static_cast<int16_t>(std::clamp(c, -32768.0, 32767.0));
}

// The library integrates yaw from gyro_z, pitch from gyro_y, rotate from gyro_x.
std::vector<eis_gyro_sample> to_samples(const std::vector<rates> &r)
{
    std::vector<eis_gyro_sample> out(r.size());
    for (size_t k = 0; k < r.size(); ++k) {
        out[k].counter = static_cast<uint32_t>(k);
        out[k].gyro_z = counts(r[k].yaw);
        out[k].gyro_y = counts(r[k].pitch);
        out[k].gyro_x = counts(r[k].rotate);
    }
    return out;
}

uint32_t motion_seed()
{
    const char *env = std::getenv("EIS_WARP_BOUNDS_SEED");
    return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 0)) : 20261222u;
}

constexpr double two_pi = 2.0 * M_PI;

// A slow pan: yaw and pitch a fraction of a hertz, well inside the margins.
std::vector<eis_gyro_sample> slow_pan(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> phase(0.0, two_pi);
    const double py = phase(rng), pp = phase(rng);
    std::vector<rates> r(2 * gyro_rate);
    for (size_t k = 0; k < r.size(); ++k) {
        double t = static_cast<double>(k) / gyro_rate;
        r[k] = {0.25 * std::sin(two_pi * 0.5 * t + py), 0.1 * std::sin(two_pi * 0.3 * t + pp),
                0.05 * std::sin(two_pi * 0.2 * t)};
    }
    return to_samples(r);
}

// Hand or vehicle shake: several tones between 5 and 15 Hz on every axis;
// small angles, but a strong rolling-shutter shear within each frame.
std::vector<eis_gyro_sample> fast_shake(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> phase(0.0, two_pi), freq(5.0, 15.0), amp(0.3, 1.0);
    struct tone {
        double a, f, p;
    };
    std::vector<tone> tones[3];
    for (auto &axis : tones)
        for (int i = 0; i < 3; ++i)
            axis.push_back({amp(rng), freq(rng), phase(rng)});
    std::vector<rates> r(2 * gyro_rate);
    for (size_t k = 0; k < r.size(); ++k) {
        double t = static_cast<double>(k) / gyro_rate;
        double v[3] = {0.0, 0.0, 0.0};
        for (int a = 0; a < 3; ++a)
            for (const tone &x : tones[a])
                v[a] += x.a * std::sin(two_pi * x.f * t + x.p);
        r[k] = {v[0], v[1], 0.5 * v[2]};
    }
    return to_samples(r);
}

// Violent motion: rate steps of up to 5 rad/s held for 40 to 150 ms, which
// run the picture into the margins and out of them again.
std::vector<eis_gyro_sample> violent(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> rate(-5.0, 5.0);
    std::uniform_int_distribution<int> hold(40, 150);
    std::vector<rates> r;
    while (r.size() < 2 * gyro_rate) {
        rates step{rate(rng), rate(rng), 0.5 * rate(rng)};
        r.insert(r.end(), static_cast<size_t>(hold(rng)), step);
    }
    r.resize(2 * gyro_rate);
    return to_samples(r);
}

// ---- Configurations -----------------------------------------------------------

struct config {
    bool lens_table;
    uint8_t sensor_type;
    bool smoothing;
    bool off_grid_centre;
};

// On the 8-pixel grid of the pre-main picture, and off it in both axes.
constexpr eis_point_f grid_centre{960.0f, 540.0f};
constexpr eis_point_f off_grid{963.25f, 541.5f};

std::string config_name(const config &c)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-5s type%u %-6s %s", c.lens_table ? "table" : "equi",
                  static_cast<unsigned>(c.sensor_type), c.smoothing ? "smooth" : "plain",
                  c.off_grid_centre ? "(963.25,541.5)" : "(960,540)");
    return buf;
}

// Six runs per motion instead of all 24 combinations (the cycle is costly
// under the sanitizers and emulation): every sensor type with smoothing off
// and on, and every pair of the binary settings (lens, smoothing, centre)
// meets in both combinations. The other half of the motions takes the lens
// and the centre the other way round, so that over two motions each sensor
// type and smoothing setting also meets each lens and each centre.
std::vector<config> configs(bool other_half)
{
    struct row {
        uint8_t type;
        bool smooth, lens, centre;
    };
    static const row design[] = {{0, false, false, false}, {0, true, true, true},   {1, false, true, false},
                                 {1, true, false, true},   {2, false, false, true}, {2, true, true, false}};
    std::vector<config> out;
    for (const row &d : design)
        out.push_back({d.lens != other_half, d.type, d.smooth, d.centre != other_half});
    return out;
}

// A barrel lens: r = f theta (1 - 0.05 theta^2), one entry per degree up to
// 80 degrees off the axis.
constexpr int lens_entries = 81;
std::vector<float> lens_radii()
{
    std::vector<float> r(lens_entries);
    for (int i = 0; i < lens_entries; ++i) {
        double theta = i * M_PI / 180.0;
        r[static_cast<size_t>(i)] = static_cast<float>(focal_px * theta * (1.0 - 0.05 * theta * theta));
    }
    return r;
}

// ---- Decoding the published warp ----------------------------------------------

// Grid interval of x: pos[i] <= x <= pos[i + 1], x clamped to the grid's span.
struct bracket {
    int i;
    double t;
};
bracket find_bracket(const double *pos, int n, double x)
{
    if (n < 2 || x <= pos[0])
        return {0, 0.0};
    if (x >= pos[n - 1])
        return {n - 2, 1.0};
    int i = static_cast<int>(std::upper_bound(pos, pos + n, x) - pos) - 1;
    i = std::clamp(i, 0, n - 2);
    return {i, (x - pos[i]) / (pos[i + 1] - pos[i])};
}

double outside(double v, double lo, double hi)
{
    return std::max({lo - v, v - hi, 0.0});
}

// The warper's view of the published tables.
struct decoded_warp {
    const channel_context &ctx;
    const frame_window &in; // ctx.window.final_input
    int hor_rows, hor_cols, ver_rows, ver_cols;
    std::vector<double> ver_src_row; // per vertical node, pre-main rows from the optical centre

    explicit decoded_warp(const channel_context &c)
        : ctx(c), in(c.window.final_input), hor_rows(c.output.descriptor.hor_table_info.rows),
          hor_cols(c.output.descriptor.hor_table_info.cols),
          ver_rows(c.output.descriptor.ver_table_info.rows), ver_cols(c.output.descriptor.ver_table_info.cols)
    {
        const double h = in.height;
        const double main_h = c.setup().geometry.main_size.height;
        ver_src_row.resize(static_cast<size_t>(ver_rows * ver_cols));
        for (int r = 0; r < ver_rows; ++r)
            for (int k = 0; k < ver_cols; ++k) {
                double v = tables.ver[r * ver_cols + k] / 16.0;
                ver_src_row[static_cast<size_t>(r * ver_cols + k)] =
                    (v + c.warp.ver_grid.row_pos[r]) * h / main_h + in.height / 2 + in.top;
            }
    }

    double hor_src_col(int r, int k) const
    {
        double hv = tables.hor[r * hor_cols + k] / 16.0;
        return hv + ctx.warp.hor_grid.col_pos[k] * in.width / ctx.setup().geometry.main_size.width +
               in.width / 2 + in.left;
    }

    // Source row of main pixel (xm, ym): bilinear over the vertical grid.
    double source_row(double xm, double ym) const
    {
        bracket bx = find_bracket(ctx.warp.ver_grid.col_pos, ver_cols, xm);
        bracket by = find_bracket(ctx.warp.ver_grid.row_pos, ver_rows, ym);
        auto at = [&](int r, int k) { return ver_src_row[static_cast<size_t>(r * ver_cols + k)]; };
        double top = at(by.i, bx.i) * (1 - bx.t) + at(by.i, bx.i + 1) * bx.t;
        double bottom = at(by.i + 1, bx.i) * (1 - bx.t) + at(by.i + 1, bx.i + 1) * bx.t;
        return top * (1 - by.t) + bottom * by.t;
    }

    // Source column of main column xm on input row y: between the bracketing
    // rows and columns of the horizontal grid.
    double source_column(double xm, double y) const
    {
        bracket bx = find_bracket(ctx.warp.hor_grid.col_pos, hor_cols, xm);
        bracket by = find_bracket(ctx.warp.hor_grid.row_pos, hor_rows, y);
        double upper = hor_src_col(by.i, bx.i) * (1 - bx.t) + hor_src_col(by.i, bx.i + 1) * bx.t;
        double lower = hor_src_col(by.i + 1, bx.i) * (1 - bx.t) + hor_src_col(by.i + 1, bx.i + 1) * bx.t;
        return upper * (1 - by.t) + lower * by.t;
    }

    // How far the sampled point (x, y) lies outside the window.
    double sample_outside(double x, double y) const
    {
        return std::max(outside(x, in.left, in.left + in.width), outside(y, in.top, in.top + in.height));
    }
};

// ---- Per-frame checks ---------------------------------------------------------

// Frames failing one check, and the farthest any of them reached outside.
struct check_count {
    int frames = 0;
    double worst_px = 0.0;

    bool add(double px, double allowed)
    {
        worst_px = std::max(worst_px, px);
        frames += px > allowed;
        return px > allowed;
    }
};

struct tally {
    int frames = 0, full = 0, defaults = 0;
    int bad_frames = 0;
    check_count window, rows, samples; // (a), (b), (c) over the full warps
    int bad_defaults = 0;
    std::string first_fault;
};

// (a) The window inside the pre-main picture, the descriptor stating
// final_input (offsets truncated) with the grids' table layout. Returns the
// distance outside in pixels; layout_ok false when the tables cannot be
// decoded with the grids.
double check_window(const channel_context &ctx, bool &layout_ok, std::string &why)
{
    const warp_descriptor &d = ctx.output.descriptor;
    const picture_geometry &g = ctx.setup().geometry;
    const frame_window &in = ctx.window.final_input;
    const double start_x = static_cast<double>(g.opt_center_x) + in.left;
    const double start_y = static_cast<double>(g.opt_center_y) + in.top;
    double dist = std::max({-start_x, -start_y, 0.0});
    dist =
        std::max(dist, static_cast<double>(int64_t{d.input_offset_x} + d.input_width - g.premain_size.width));
    dist = std::max(dist,
                    static_cast<double>(int64_t{d.input_offset_y} + d.input_height - g.premain_size.height));
    dist = std::max(dist, std::fabs(d.input_offset_x - std::trunc(start_x)));
    dist = std::max(dist, std::fabs(d.input_offset_y - std::trunc(start_y)));
    const table_grid &hg = ctx.warp.hor_grid;
    const table_grid &vg = ctx.warp.ver_grid;
    layout_ok = int64_t{d.input_width} == in.width && int64_t{d.input_height} == in.height &&
                d.hor_table_info.rows == hg.rows && d.hor_table_info.cols == hg.cols &&
                d.ver_table_info.rows == vg.rows && d.ver_table_info.cols == vg.cols && hg.rows >= 2 &&
                hg.cols >= 2 && vg.rows >= 2 && vg.cols >= 2 && hg.rows <= max_grid_rows &&
                hg.cols <= max_grid_cols && vg.rows <= max_grid_rows && vg.cols <= max_grid_cols;
    if (dist > 0.0 || !layout_ok) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "window: offsets (%u,%u) size %ux%u in %dx%d; final_input left %.2f top %.2f %dx%d%s",
                      d.input_offset_x, d.input_offset_y, d.input_width, d.input_height, g.premain_size.width,
                      g.premain_size.height, in.left, in.top, in.width, in.height,
                      layout_ok ? "" : "; table layout differs from the grids");
        why = buf;
    }
    return dist;
}

// (b) Source rows of the vertical nodes inside [top, top + height].
double check_rows(const decoded_warp &w, std::string &why)
{
    double worst = 0.0;
    for (int r = 0; r < w.ver_rows; ++r)
        for (int k = 0; k < w.ver_cols; ++k) {
            double y = w.ver_src_row[static_cast<size_t>(r * w.ver_cols + k)];
            double d = outside(y, w.in.top, w.in.top + w.in.height);
            if (d > worst) {
                worst = d;
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "vertical node (%d,%d) reads row %.3f, window rows [%.0f, %.0f]", r, k, y,
                              w.in.top, w.in.top + w.in.height);
                why = buf;
            }
        }
    return worst;
}

// (c) Points the warper samples, at every vertical node and along the main
// picture's border, inside the window.
double check_samples(const decoded_warp &w, std::string &why)
{
    double worst = 0.0;
    auto probe = [&](double xm, double y, const char *where, double ym) {
        double x = w.source_column(xm, y);
        double d = w.sample_outside(x, y);
        if (d > worst) {
            worst = d;
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "%s main (%.0f,%.0f) samples (%.3f,%.3f), window [%.0f,%.0f]x[%.0f,%.0f]", where,
                          xm, ym, x, y, w.in.left, w.in.left + w.in.width, w.in.top, w.in.top + w.in.height);
            why = buf;
        }
    };
    for (int r = 0; r < w.ver_rows; ++r)
        for (int k = 0; k < w.ver_cols; ++k)
            probe(w.ctx.warp.ver_grid.col_pos[k], w.ver_src_row[static_cast<size_t>(r * w.ver_cols + k)],
                  "node", w.ctx.warp.ver_grid.row_pos[r]);
    const int half_w = w.ctx.setup().geometry.main_size.width / 2;
    const int half_h = w.ctx.setup().geometry.main_size.height / 2;
    for (int x = -half_w; x <= half_w; x += border_step)
        for (int y : {-half_h, half_h})
            probe(x, w.source_row(x, y), "border", y);
    for (int y = -half_h; y <= half_h; y += border_step)
        for (int x : {-half_w, half_w})
            probe(x, w.source_row(x, y), "border", y);
    return worst;
}

// The default window: tables off, the EIS output size cut out around the
// optical centre on a 4-pixel grid, inside the picture.
bool check_default(const channel_context &ctx, const eis_setup_info &s, std::string &why)
{
    const warp_descriptor &d = ctx.output.descriptor;
    const auto expected = [](float centre, int size) {
        auto start = static_cast<int64_t>(static_cast<double>(centre) - size / 2);
        return (start + 3) / 4 * 4;
    };
    bool ok = d.enable == 1 && d.hor_table_info.enable == 0 && d.ver_table_info.enable == 0 &&
              static_cast<int32_t>(d.input_width) == s.eis_output_width &&
              static_cast<int32_t>(d.input_height) == s.eis_output_height &&
              d.input_offset_x == expected(s.opt_center.x, s.eis_output_width) &&
              d.input_offset_y == expected(s.opt_center.y, s.eis_output_height) &&
              int64_t{d.input_offset_x} + d.input_width <= s.premain.width &&
              int64_t{d.input_offset_y} + d.input_height <= s.premain.height;
    if (!ok) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "not a full warp nor the default window: tables %u/%u, offsets (%u,%u) size %ux%u",
                      d.hor_table_info.enable, d.ver_table_info.enable, d.input_offset_x, d.input_offset_y,
                      d.input_width, d.input_height);
        why = buf;
    }
    return ok;
}

void check_frame(const channel_context &ctx, const eis_setup_info &s, int frame, tally &t)
{
    ++t.frames;
    const warp_descriptor &d = ctx.output.descriptor;
    std::string why;
    bool bad = false;
    if (d.hor_table_info.enable == 1 && d.ver_table_info.enable == 1) {
        ++t.full;
        std::string w_why, r_why, s_why;
        bool layout_ok = false;
        const double a = check_window(ctx, layout_ok, w_why);
        bool bad_a = t.window.add(a, 0.0);
        bool bad_b = false, bad_c = false;
        if (layout_ok) {
            const decoded_warp w(ctx);
            bad_b = t.rows.add(check_rows(w, r_why), tolerance_px);
            bad_c = t.samples.add(check_samples(w, s_why), tolerance_px);
        } else if (!bad_a) {
            ++t.window.frames;
            bad_a = true;
        }
        bad = bad_a || bad_b || bad_c;
        why = bad_a ? w_why : bad_b ? r_why : s_why;
        // Tells an edge moved past the search's bound from a sample beyond it.
        const frame_window &u = ctx.window.unaligned_input;
        char searched[120];
        std::snprintf(searched, sizeof searched, "; searched [%.3f,%.3f]x[%.3f,%.3f]", u.left, u.right, u.top,
                      u.bottom);
        why += searched;
    } else {
        ++t.defaults;
        bad = !check_default(ctx, s, why);
        t.bad_defaults += bad;
    }
    if (bad) {
        ++t.bad_frames;
        if (t.first_fault.empty())
            t.first_fault = "frame " + std::to_string(frame) + ": " + why;
    }
}

// ---- One scenario through the frame cycle -------------------------------------

tally run_scenario(const std::vector<eis_gyro_sample> &samples, const config &cfg)
{
    static const std::vector<float> radii = lens_radii();
    static std::vector<double> lens_heap;

    eis_setup_info s = make_test_setup(ch, tables);
    s.eis_get_stat_mc = harness_get_stat_mc(ch);
    s.eis_apply_warp = camera_apply_warp(ch);
    s.gyro_lsb = gyro_lsb;
    s.gyro_sample_rate = gyro_rate;
    s.sensor_type = cfg.sensor_type;
    s.opt_center = cfg.off_grid_centre ? off_grid : grid_centre;
    s.smooth_window = cfg.smoothing ? 16 : 0;
    if (cfg.lens_table) {
        s.lens_mode = EIS_LENS_MODE_TABLE;
        s.lens_fov = 2.0f * (lens_entries - 1);
        s.lens_radius_table = radii.data();
        s.lens_radius_count = lens_entries;
        int64_t bytes = lens_lut_heap_bytes(s);
        EXPECT_GT(bytes, 0);
        lens_heap.assign(static_cast<size_t>(std::max<int64_t>(bytes, 8)) / sizeof(double) + 1, 0.0);
        s.heap_addr = lens_heap.data();
        s.heap_size = static_cast<int32_t>(bytes);
    }
    tally t;
    if (eis_setup_mc(ch, &s) != 0) {
        ADD_FAILURE() << "set-up rejected: " << config_name(cfg);
        return t;
    }
    channel_context &ctx = channel_table[ch];
    set_flag(ctx.life, flag_warp_enabled);

    cycle_harness harness(ch, /*with_workers=*/true);
    const size_t frames = samples.size() / samples_per_frame;
    for (size_t f = 0; f < frames; ++f) {
        harness.run([&](eis_stat_record &stat, eis_stat_control &control) {
            stat.sample_count = samples_per_frame;
            for (int i = 0; i < samples_per_frame; ++i)
                stat.samples[i] = samples[f * samples_per_frame + static_cast<size_t>(i)];
            control.frame_time_ms = exposure_ms;
            control.frame_tag = static_cast<uint32_t>(f + 1);
            return true;
        });
        // The cycle has published its warp; the next fetch hands it over.
        check_frame(ctx, s, static_cast<int>(f), t);
    }
    return t;
}

struct motion_case {
    std::string name;
    std::string trace; // a recorded trace's file, or empty for synthetic motion
    std::vector<eis_gyro_sample> (*make)(std::mt19937 &);
    bool reaches_margins; // violent enough to need the default window
    bool other_half;      // which half of the configurations (see configs)
};

void PrintTo(const motion_case &m, std::ostream *os)
{
    *os << m.name;
}

std::vector<motion_case> motion_cases()
{
    std::vector<motion_case> out;
    for (const std::string &trace : gyro_trace_names())
        out.push_back({trace.substr(0, trace.find('.')), trace, nullptr, false, false});
    out.push_back({"slow_pan", "", slow_pan, false, false});
    out.push_back({"fast_shake", "", fast_shake, false, false});
    out.push_back({"violent", "", violent, true, false});
    for (size_t i = 0; i < out.size(); ++i)
        out[i].other_half = i % 2 == 1;
    return out;
}

std::vector<eis_gyro_sample> samples_of(const motion_case &m, uint32_t seed)
{
    if (!m.trace.empty())
        return trace_samples(load_gyro_trace(gyro_data_dir() + "/" + m.trace), gyro_rate, gyro_lsb);
    std::mt19937 rng(seed);
    return m.make(rng);
}

class warp_bounds : public ::testing::TestWithParam<motion_case> {};

TEST_P(warp_bounds, every_published_warp_reads_inside_its_window)
{
    const motion_case &m = GetParam();
    const uint32_t seed = motion_seed();
    const std::vector<eis_gyro_sample> samples = samples_of(m, seed);
    ASSERT_GE(samples.size(), size_t{10 * samples_per_frame}) << m.name;
    if (m.trace.empty())
        std::printf("%s: seed %u (EIS_WARP_BOUNDS_SEED overrides)\n", m.name.c_str(), seed);

    // Per check: violating frames / farthest outside in pixels.
    std::printf("%-12s %-34s %6s %4s %7s %4s  %-12s %-12s %-12s %s\n", "motion", "lens type smoothing centre",
                "frames", "full", "default", "viol", "window", "rows", "samples", "bad default");
    int full = 0, defaults = 0;
    for (const config &cfg : configs(m.other_half)) {
        const tally t = run_scenario(samples, cfg);
        full += t.full;
        defaults += t.defaults;
        auto cell = [](const check_count &k) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%d/%.3f", k.frames, k.worst_px);
            return std::string(buf);
        };
        std::printf("%-12s %-34s %6d %4d %7d %4d  %-12s %-12s %-12s %d\n", m.name.c_str(),
                    config_name(cfg).c_str(), t.frames, t.full, t.defaults, t.bad_frames,
                    cell(t.window).c_str(), cell(t.rows).c_str(), cell(t.samples).c_str(), t.bad_defaults);
        EXPECT_EQ(t.bad_frames, 0) << m.name << " " << config_name(cfg) << ": window " << cell(t.window)
                                   << ", rows " << cell(t.rows) << ", samples " << cell(t.samples)
                                   << " (frames/px outside), bad default windows " << t.bad_defaults
                                   << "; first: " << t.first_fault;
    }
    std::fflush(stdout);
    // Otherwise the checks above had nothing to look at.
    EXPECT_GT(full, 0) << m.name;
    if (m.reaches_margins) {
        EXPECT_GT(defaults, 0) << m.name << " never ran into the margins";
    }
}

INSTANTIATE_TEST_SUITE_P(motion, warp_bounds, ::testing::ValuesIn(motion_cases()),
                         [](const ::testing::TestParamInfo<motion_case> &p) { return p.param.name; });

} // namespace
