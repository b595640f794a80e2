// The floor: the least total variation inside a tube against an exhaustive
// search, the two axes' bound on paths of known motion, and the camera path
// the renderer's orientation gives.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "camera_geometry.h"
#include "motion_floor.h"
#include "orientation_track.h"

namespace {

using namespace shake;

double variation(const std::vector<double> &q)
{
    double s = 0;
    for (size_t k = 1; k < q.size(); ++k)
        s += std::fabs(q[k] - q[k - 1]);
    return s;
}

// Some least path takes every q_k from the tube's bounds (a vertex of the
// linear programme), so trying every such choice finds the minimum.
double exhaustive_least_variation(const std::vector<double> &lo, const std::vector<double> &hi)
{
    std::vector<double> values(lo);
    values.insert(values.end(), hi.begin(), hi.end());
    std::vector<double> q(lo.size());
    double best = INFINITY;
    std::function<void(size_t, double)> walk = [&](size_t k, double cost) {
        if (cost >= best)
            return;
        if (k == lo.size()) {
            best = cost;
            return;
        }
        for (double v : values)
            if (v >= lo[k] && v <= hi[k]) {
                q[k] = v;
                walk(k + 1, k ? cost + std::fabs(v - q[k - 1]) : 0.0);
            }
    };
    walk(0, 0.0);
    return best;
}

struct tube_case {
    const char *name;
    std::vector<double> centre;
    double half_width;
    double expected; // least total variation, worked out by hand
};

void PrintTo(const tube_case &c, std::ostream *os)
{
    *os << c.name;
}

class least_variation : public testing::TestWithParam<tube_case> {};

// The lazy path's total variation is the exhaustive minimum, and the path it
// returns stays in the tube and has that variation.
TEST_P(least_variation, matches_the_exhaustive_minimum)
{
    const tube_case &c = GetParam();
    std::vector<double> lo, hi;
    for (double p : c.centre) {
        lo.push_back(p - c.half_width);
        hi.push_back(p + c.half_width);
    }
    const tube_path t = least_variation_path(lo, hi);
    EXPECT_NEAR(t.total_variation, c.expected, 1e-12);
    EXPECT_NEAR(t.total_variation, exhaustive_least_variation(lo, hi), 1e-12);
    ASSERT_EQ(t.path.size(), lo.size());
    for (size_t k = 0; k < lo.size(); ++k) {
        EXPECT_GE(t.path[k], lo[k]) << k;
        EXPECT_LE(t.path[k], hi[k]) << k;
    }
    EXPECT_NEAR(variation(t.path), t.total_variation, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    tubes, least_variation,
    testing::Values(
        // Shake within the margin: a still output holds it all.
        tube_case{"never_forced", {0, 3, -2, 4, -1, 2, 0}, 5, 0},
        // A steady ramp of 2 px a frame over 6 pairs (12 px) with 3 px each
        // side: the window absorbs 6 px and the output must move the rest.
        tube_case{"steady_ramp", {0, 2, 4, 6, 8, 10, 12}, 3, 6},
        // Up 10 and back down: each leg forces its 10 px less the 4 px of
        // the tube's width, and the lazy path turns back without waste.
        tube_case{"reversal", {0, 5, 10, 5, 0}, 2, 12},
        // A reversal within the tube's width costs nothing on its way back.
        tube_case{"small_reversal_after_ramp", {0, 4, 8, 12, 10, 12, 16}, 2, 12},
        tube_case{"one_frame", {7}, 1, 0},
        tube_case{"zero_width", {0, 1, -1, 2}, 0, 6}),
    [](const testing::TestParamInfo<tube_case> &p) { return p.param.name; });

// Random tubes of unequal widths, including ones that do not contain the
// centre path's neighbours at all.
TEST(least_variation, matches_the_exhaustive_minimum_on_random_tubes)
{
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> size(2, 7), centre(-20, 20), width(0, 8);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = size(rng);
        std::vector<double> lo, hi;
        for (int k = 0; k < n; ++k) {
            const double c = centre(rng);
            lo.push_back(c - width(rng));
            hi.push_back(c + width(rng));
        }
        const tube_path t = least_variation_path(lo, hi);
        ASSERT_NEAR(t.total_variation, exhaustive_least_variation(lo, hi), 1e-9) << "trial " << trial;
        ASSERT_NEAR(variation(t.path), t.total_variation, 1e-9) << "trial " << trial;
    }
}

TEST(least_variation, refuses_an_empty_or_mismatched_tube)
{
    EXPECT_THROW(least_variation_path({0, 1}, {1, 0.5}), std::invalid_argument);
    EXPECT_THROW(least_variation_path({0, 1}, {1}), std::invalid_argument);
    EXPECT_EQ(least_variation_path({}, {}).total_variation, 0.0);
}

// A square picture with an equidistant lens: an offset of r px from the
// optical centre is an angle of r / f, i.e. r equivalent px.
camera_geometry square_camera()
{
    camera_geometry c;
    c.width = c.height = 101;
    c.center_x = c.center_y = 50;
    c.lens.focal_px = 1000;
    return c;
}

struct combination_case {
    const char *name;
    std::vector<double> x, y;
    int window_w, window_h;
    double floor_px;       // the bound
    double lazy_motion_px; // what the lazy paths together move
    double roll_rad = 0;   // the camera's roll, the same in every frame
    double true_reach_px = -1; // with the window's true reach; -1: the floor's
};

void PrintTo(const combination_case &c, std::ostream *os)
{
    *os << c.name;
}

class combined_floor : public testing::TestWithParam<combination_case> {};

TEST_P(combined_floor, bounds_the_mean_motion_of_both_axes)
{
    const combination_case &c = GetParam();
    const motion_floor m =
        floor_at_window(square_camera(), {c.x, c.y, std::vector<double>(c.x.size(), c.roll_rad)}, c.window_w, c.window_h);
    EXPECT_EQ(m.pairs, static_cast<int>(c.x.size()) - 1);
    EXPECT_NEAR(m.floor_px, c.floor_px, 1e-9);
    EXPECT_NEAR(m.lazy_motion_px, c.lazy_motion_px, 1e-9);
    EXPECT_LE(m.floor_px, m.lazy_motion_px + 1e-12);
    EXPECT_NEAR(m.true_reach_px, c.true_reach_px < 0 ? c.floor_px : c.true_reach_px, 1e-9);
    EXPECT_LE(m.floor_px, m.true_reach_px + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    paths, combined_floor,
    testing::Values(
        // No travel: the floor is the camera's own motion, 5 px a pair on a
        // 3-4-5 diagonal, where the bound is exact.
        combination_case{"diagonal_no_travel", {0, 3, 6, 9}, {0, 4, 8, 12}, 101, 101, 5, 5},
        // 9 px across, then 12 px down, in three pairs each: the bound is
        // hypot(9, 12) / 6 = 2.5, below the 21 / 6 = 3.5 any path must move
        // here, as the bound allows.
        combination_case{"across_then_down", {0, 3, 6, 9, 9, 9, 9}, {0, 0, 0, 0, 4, 8, 12}, 101, 101, 2.5, 3.5},
        // A window of 81 px travels 10 px each side: a 30 px ramp in x over
        // three pairs leaves 10 px to move, 10 / 3 a pair.
        combination_case{"ramp_with_travel", {0, 10, 20, 30}, {0, 0, 0, 0}, 81, 81, 10.0 / 3, 10.0 / 3},
        // The same shake within the travel: nothing to move.
        combination_case{"shake_within_travel", {0, 8, -9, 5}, {0, -7, 9, -3}, 81, 81, 0, 0},
        // A window that travels 10 px across and none down, on a camera
        // rolled a quarter turn: its travel now lies along y, and the ramp
        // in x must be followed in full.
        combination_case{"rolled_quarter_turn", {0, 10, 20, 30}, {0, 0, 0, 0}, 81, 101, 10, 10, std::acos(0.0)},
        // Rolled 30 degrees: the turned reach spans 10 cos 30 across.
        combination_case{"rolled_30_degrees", {0, 10, 20, 30}, {0, 0, 0, 0}, 81, 101, (30 - 20 * std::sqrt(0.75)) / 3,
                         (30 - 20 * std::sqrt(0.75)) / 3, std::acos(0.0) / 3},
        // A window with 10 px of travel both ways, rolled 30 degrees: the
        // floor boxes the turned reach (10 cos 30 + 10 sin 30 across), the
        // true reach keeps the box inside it (10 cos 30 - 10 sin 30).
        combination_case{"rolled_square_reach", {0, 10, 20, 30}, {0, 0, 0, 0}, 81, 81,
                         (30 - 20 * (std::sqrt(0.75) + 0.5)) / 3, (30 - 20 * (std::sqrt(0.75) + 0.5)) / 3,
                         std::acos(0.0) / 3, (30 - 20 * (std::sqrt(0.75) - 0.5)) / 3}),
    [](const testing::TestParamInfo<combination_case> &p) { return p.param.name; });

// After a quarter turn of roll, the camera's yaw moves the path along y:
// the plane turns with the roll, so the path is where the optical axis
// went, whatever the camera's own axes are by then.
TEST(camera_axis_path, lays_turns_down_in_the_rolled_axes)
{
    gyro_trace t;
    const double quarter = std::acos(0.0);
    for (int i = 0; i <= 200; ++i) {
        t.time_s.push_back(i / 100.0);
        // The rate falls to 0 between samples 99 and 100: a quarter turn in all.
        t.gx.push_back(i < 100 ? quarter / 0.995 : 0);
        t.gy.push_back(0);
        t.gz.push_back(i < 100 ? 0 : 0.3);
    }
    camera_geometry c = square_camera();
    c.timing = {0.05, 0.0, 0.0};
    const camera_path p = camera_axis_path(c, orientation_track(t), 40);
    EXPECT_NEAR(std::fabs(p.roll_rad[25]), quarter, 1e-6);
    for (size_t k = 26; k < 40; ++k) {
        EXPECT_NEAR(p.x_px[k], p.x_px[25], 1e-4) << k;
        EXPECT_NEAR(std::fabs(p.y_px[k] - p.y_px[k - 1]), 1000 * 0.3 * 0.05, 1e-6) << k;
    }
}

// The camera path: yaw (gz) moves along x, pitch (gy) along y, at the focal
// length times the angle turned.
TEST(camera_axis_path, turns_each_axis_at_the_focal_length_times_the_angle)
{
    for (int axis : {1, 2}) {
        gyro_trace t;
        for (int i = 0; i <= 100; ++i) {
            t.time_s.push_back(i / 100.0);
            t.gx.push_back(0);
            t.gy.push_back(axis == 1 ? 0.3 : 0);
            t.gz.push_back(axis == 2 ? 0.3 : 0);
        }
        camera_geometry c = square_camera();
        c.timing = {0.05, 0.0, 0.02};
        const camera_path p = camera_axis_path(c, orientation_track(t), 10);
        ASSERT_EQ(p.x_px.size(), 10u);
        const std::vector<double> &moving = axis == 2 ? p.x_px : p.y_px;
        const std::vector<double> &still = axis == 2 ? p.y_px : p.x_px;
        for (size_t k = 1; k < 10; ++k) {
            EXPECT_NEAR(std::fabs(moving[k] - moving[k - 1]), 1000 * 0.3 * 0.05, 1e-6) << axis << " " << k;
            EXPECT_NEAR(still[k], 0, 1e-9) << axis << " " << k;
        }
    }
}

} // namespace
