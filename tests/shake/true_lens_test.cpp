// The true lens of a rendered clip (a truth file's "lens"): a ray lands where
// the given curve puts it, relative to the true optical centre, whatever the
// set-up's lens; the lens as the set-up's degree table follows it; and a
// curve that cannot describe the picture is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "camera_truth.h"
#include "render_support.h"
#include "tool_error.h"
#include "true_lens.h"

namespace {

using namespace shake;
using json = nlohmann::json;
constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;

// A fisheye: r = 600 t - 48 t^3, bending ever more away from the axis.
const json fisheye = {{"odd_polynomial", {600.0, -48.0}}};

camera_geometry true_camera(const json &lens, double cx, double cy)
{
    camera_truth truth;
    truth.lens = read_true_lens(lens, "truth.json");
    truth.has_center = true;
    truth.center_x = cx;
    truth.center_y = cy;
    eis_setup_info s = shake_test::small_setup();
    return true_camera_geometry(true_camera_setup(s, truth), truth, 10.0);
}

// A ray at angle t lands r(t) from the true centre in its own direction, and
// the pixel's ray is that ray again: the frames show the true lens.
TEST(true_lens, a_ray_lands_where_the_true_lens_puts_it)
{
    const camera_geometry c = true_camera(fisheye, 170.0, 112.5);
    EXPECT_DOUBLE_EQ(c.center_x, 169.5); // pixel-centre convention
    EXPECT_DOUBLE_EQ(c.center_y, 112.0);
    for (double t_deg : {0.5, 7.0, 23.3, 31.0}) {
        const double t = t_deg * degree, phi = 0.7;
        vec3 ray{std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t)};
        double x, y;
        ASSERT_TRUE(camera_ray_to_pixel(c, ray, x, y));
        const double r = 600.0 * t - 48.0 * t * t * t;
        EXPECT_NEAR(std::hypot(x - c.center_x, y - c.center_y), r, 1e-3) << t_deg;
        EXPECT_NEAR(std::atan2(y - c.center_y, x - c.center_x), phi, 1e-9) << t_deg;
        vec3 back = pixel_ray_camera(c, x, y);
        EXPECT_NEAR(back.x, ray.x, 1e-6);
        EXPECT_NEAR(back.y, ray.y, 1e-6);
    }
}

// A radius table is followed as the library follows it: linearly between
// entries at equal angle steps over half the field.
TEST(true_lens, a_radius_table_is_interpolated_between_its_entries)
{
    const camera_geometry c = true_camera({{"fov_deg", 100}, {"radius_table", {0, 60, 118, 174, 228, 280}}},
                                          160.0, 120.0);
    EXPECT_NEAR(lens_radius_at_angle(c.lens, 15.0 * degree), 89.0, 1e-9);
    EXPECT_NEAR(lens_angle_at_radius(c.lens, 201.0), 35.0 * degree, 1e-9);
}

// What true_setup.json carries: an entry per degree out past the corner,
// each the true radius at its angle, the count the library reads for the
// field, increasing in float.
TEST(true_lens, the_degree_table_follows_the_lens_past_the_corner)
{
    const camera_geometry c = true_camera(fisheye, 160.0, 120.0);
    const double corner = corner_radius_px(c);
    EXPECT_NEAR(corner, 200.0, 1e-9);
    library_lens_table t = degree_table(c.lens, corner);
    ASSERT_EQ(t.radius_px.size(), static_cast<size_t>(t.fov_deg / 2.0) + 1);
    EXPECT_GE(t.radius_px.back(), corner);
    EXPECT_LT(t.radius_px[t.radius_px.size() - 2], corner + 12.0);
    for (size_t i = 0; i < t.radius_px.size(); ++i) {
        const double a = i * degree;
        EXPECT_NEAR(t.radius_px[i], 600.0 * a - 48.0 * a * a * a, 1e-3) << i;
        if (i > 0) {
            EXPECT_GT(t.radius_px[i], t.radius_px[i - 1]);
        }
    }
}

struct refused_lens {
    const char *name;
    json lens;
    const char *message;
};

void PrintTo(const refused_lens &c, std::ostream *os)
{
    *os << c.name;
}

class true_lens_refused : public testing::TestWithParam<refused_lens> {};

TEST_P(true_lens_refused, with_one_line_naming_the_key)
{
    try {
        true_camera(GetParam().lens, 160.0, 120.0);
        FAIL() << "accepted";
    } catch (const tool_error &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, true_lens_refused,
    testing::Values(
        refused_lens{"neither", json::object(), "needs either"},
        refused_lens{"both", {{"odd_polynomial", {300}}, {"radius_table", {0, 1}}, {"fov_deg", 10}}, "needs either"},
        refused_lens{"unknown_key", {{"odd_polynomial", {300}}, {"k1", 0}}, "unknown key \"lens.k1\""},
        refused_lens{"no_focal", {{"odd_polynomial", {0, 10}}}, "positive a1"},
        refused_lens{"not_numbers", {{"odd_polynomial", {300, "x"}}}, "finite numbers"},
        // Turns back at about 0.45 rad, 150 px, inside the corner at 200.
        refused_lens{"turns_back", {{"odd_polynomial", {450.0, -750.0}}}, "stops increasing"},
        refused_lens{"table_too_short", {{"fov_deg", 20}, {"radius_table", {0, 50, 100}}}, "corner lies"},
        refused_lens{"table_decreasing", {{"fov_deg", 100}, {"radius_table", {0, 60, 50, 300}}}, "entry 2"},
        refused_lens{"table_off_axis", {{"fov_deg", 100}, {"radius_table", {1, 60, 300}}}, "the first 0"},
        refused_lens{"table_fov", {{"fov_deg", 180}, {"radius_table", {0, 60, 300}}}, "below 180"}),
    [](const testing::TestParamInfo<refused_lens> &i) { return std::string(i.param.name); });

} // namespace
