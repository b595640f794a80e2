// The path controller's maths: the tube of a frame, the taut string's first
// step, and the horizon's order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motion/camera_path.h"

namespace {

void set_reach(path_config &config, double r)
{
    config.reach.fixed[0] = config.reach.fixed[1] = {-r, r};
    config.reach.roll = {-r, r};
}

struct step_case {
    const char *what;
    double x0;
    std::vector<axis_interval> tubes;
    double preferred;
    double step;
};

TEST(camera_path, taut_string_first_step)
{
    const step_case cases[] = {
        {"inside the tube: holds still", 0.5, {{0.0, 1.0}}, 0.0, 0.0},
        {"above the tube: moves to its top only", 2.0, {{0.0, 1.0}}, 0.0, -1.0},
        {"below the tube: moves to its bottom only", -0.5, {{0.0, 1.0}}, 0.0, 0.5},
        {"the pull is held to the tube", 0.9, {{0.0, 1.0}}, 0.5, 0.1},
        {"the pull inside the tube", 0.5, {{0.0, 1.0}}, -0.1, -0.1},
        // A tube 4 frames ahead lies at 2..3: the string leaves now, up to
        // the top of frame 3's tube, instead of all at once later.
        {"a push ahead starts the move early", 0.0, {{-1, 1}, {-1, 1}, {-1, 1}, {2, 3}}, 0.0, 1.0 / 3.0},
        // The string bends over the top of frame 2's tube (at 0.2) on its
        // way down to frame 3's: the first step is 0.1.
        {"bends over the vertex that binds", 0.0, {{-1, 1}, {-1, 0.2}, {-1, 1}, {2, 3}}, 0.0, 0.1},
        {"a pull that the tubes ahead forbid", 0.0, {{-1, 1}, {-1, 1}, {0.9, 1}}, -0.5, 0.3},
    };
    for (const step_case &c : cases)
        EXPECT_NEAR(taut_string_step(c.x0, c.tubes.data(), static_cast<uint32_t>(c.tubes.size()), c.preferred),
                    c.step, 1e-12)
            << c.what;
}

TEST(camera_path, tube_of_a_frames_rows)
{
    const axis_interval reach{-0.1, 0.2};
    // The middle row's correction c_mid - p must lie in the reach.
    const axis_interval t = path_tube(1.0, 1.05, 0.05, reach);
    EXPECT_DOUBLE_EQ(t.lo, 1.025 - 0.2);
    EXPECT_DOUBLE_EQ(t.hi, 1.025 + 0.1);
    // Rows that bulge beyond an even spread count with their extremes.
    const axis_interval bulge = path_tube(1.0, 1.05, 0.0, reach);
    EXPECT_DOUBLE_EQ(bulge.lo, 1.05 - 0.2);
    EXPECT_DOUBLE_EQ(bulge.hi, 1.0 + 0.1);
    // Rows that spread further than the reach: the middle.
    const axis_interval wide = path_tube(0.0, 0.5, 0.0, reach);
    EXPECT_DOUBLE_EQ(wide.lo, wide.hi);
    EXPECT_DOUBLE_EQ(wide.lo, 0.5 * ((0.5 - 0.2) + 0.1));
}

// A horizon fed with a camera that swings further than the reach: the
// output stays in every tube, holds still where the tube allows, and a
// look-ahead makes the same swing smoother.
struct swing_run {
    std::vector<double> output;
    std::vector<double> camera;
    std::vector<uint32_t> tags;
};

swing_run run_swing(uint32_t lookahead, double recentre_rate, int frames)
{
    path_config config{};
    config.mode = EIS_PATH_CONTROLLER;
    config.lookahead = lookahead;
    config.recentre_rate = recentre_rate;
    set_reach(config, 0.05);
    config.reach.focal_px = 1000.0f;
    static path_state state;
    state = {};
    swing_run run;
    angle_triple corrections[EIS_MAX_SAMPLES];
    for (int n = 0; n < frames + static_cast<int>(lookahead); ++n) {
        const int t = n < frames ? n : frames - 1;
        const double c = 0.2 * std::sin(2.0 * M_PI * t / 60.0) + 0.01 * std::sin(2.0 * M_PI * t / 7.0);
        state.samples.selected_count = 3;
        for (int r = 0; r < 3; ++r)
            state.samples.selected_angles[r] = {c + 0.001 * r, -c, 0.0};
        push_path_frame(config, static_cast<uint32_t>(n + 1), 1000.0f, state);
        if (n < frames)
            run.camera.push_back(c);
        if (!horizon_full(config, state))
            continue;
        const path_frame &f = plan_oldest_frame(config, state, corrections);
        run.tags.push_back(f.tag);
        run.output.push_back(state.output[0]);
        // The middle row's correction stays inside the reach.
        EXPECT_GE(corrections[1].yaw, -0.05 - 1e-12) << "frame " << f.tag;
        EXPECT_LE(corrections[1].yaw, 0.05 + 1e-12) << "frame " << f.tag;
        for (int r = 0; r < f.count; ++r)
            EXPECT_DOUBLE_EQ(corrections[r].pitch, f.rows[r].pitch - state.output[1]);
        pop_path_frame(state);
    }
    return run;
}

double sum_abs_steps(const std::vector<double> &x)
{
    double s = 0;
    for (size_t i = 1; i < x.size(); ++i)
        s += std::fabs(x[i] - x[i - 1]);
    return s;
}

double sum_sq_accel(const std::vector<double> &x)
{
    double s = 0;
    for (size_t i = 2; i < x.size(); ++i)
        s += (x[i] - 2 * x[i - 1] + x[i - 2]) * (x[i] - 2 * x[i - 1] + x[i - 2]);
    return s;
}

TEST(camera_path, holds_until_pushed_and_look_ahead_smooths)
{
    const int frames = 240;
    const swing_run held = run_swing(0, 0.0, frames);
    ASSERT_EQ(held.output.size(), static_cast<size_t>(frames));
    // k = 0 without the pull: x_t = clamp(x_t-1, tube_t), exactly.
    double x = held.output[0];
    for (int t = 1; t < frames; ++t) {
        const double lo = held.camera[t] + 0.001 - 0.05;
        const double hi = held.camera[t] + 0.001 + 0.05;
        x = x < lo ? lo : x > hi ? hi : x;
        EXPECT_DOUBLE_EQ(held.output[t], x) << t;
    }
    const swing_run ahead = run_swing(8, 0.0, frames);
    ASSERT_EQ(ahead.output.size(), static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t)
        EXPECT_EQ(ahead.tags[t], static_cast<uint32_t>(t + 1));
    // The same swing with no more motion, and far less acceleration.
    EXPECT_LE(sum_abs_steps(ahead.output), sum_abs_steps(held.output) * 1.01);
    EXPECT_LT(sum_sq_accel(ahead.output), 0.5 * sum_sq_accel(held.output));
    // The pull brings the output back towards the middle of its reach.
    const swing_run pulled = run_swing(0, 0.05, frames);
    double held_offset = 0, pulled_offset = 0;
    for (int t = 0; t < frames; ++t) {
        held_offset += std::fabs(held.output[t] - held.camera[t]);
        pulled_offset += std::fabs(pulled.output[t] - pulled.camera[t]);
    }
    EXPECT_LT(pulled_offset, held_offset);
}

TEST(camera_path, frame_without_rows_puts_no_bound)
{
    path_config config{};
    config.mode = EIS_PATH_CONTROLLER;
    set_reach(config, 0.05);
    static path_state state;
    state = {};
    state.output_started = true;
    state.output[0] = 3.0;
    state.samples.selected_count = 0;
    push_path_frame(config, 7, 0.0f, state);
    angle_triple corrections[EIS_MAX_SAMPLES];
    const path_frame &f = plan_oldest_frame(config, state, corrections);
    EXPECT_EQ(f.tag, 7u);
    EXPECT_EQ(f.count, 0);
    EXPECT_TRUE(std::isfinite(state.output[0]));
}

// The controller's whole state, horizon included, lives in the channel: its
// configuration in the set-up, the rest beside it.
TEST(camera_path, fits_a_channel_budget)
{
    EXPECT_LE(sizeof(path_config) + sizeof(path_state), 64u * 1024u);
}

} // namespace
