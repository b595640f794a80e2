// The lens fit on features of known lenses: each feature's ray seen in two
// frames a known turn apart, through the true lens and optical centre, with
// tracking noise. Lenses from a barrelled rectilinear one to an orthographic
// fisheye, 120 to 160 degrees across a 1920 x 1080 picture's diagonal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "lens_fit.h"
#include "setup_file.h"

namespace {

using namespace shake;
constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
constexpr int width = 1920, height = 1080;
// The true centre, pixel-centre convention: a few pixels off the picture's.
constexpr double true_cx = 962.7, true_cy = 536.9;

struct true_lens_case {
    const char *name;
    std::function<double(double)> radius; // of the angle, radians
    double slope_on_axis;                  // px per radian, the start's focal length is 4 % off it
};

void PrintTo(const true_lens_case &c, std::ostream *os)
{
    *os << c.name;
}

// The angle of radius r by bisection on the rising curve.
double true_angle(const true_lens_case &c, double r)
{
    double lo = 0.0, hi = 0.5 * pi - 1e-9;
    for (int i = 0; i < 200; ++i) {
        double mid = 0.5 * (lo + hi);
        (c.radius(mid) < r ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

void rotate(const std::array<double, 3> &v, const double in[3], double out[3])
{
    double a = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double k[3] = {v[0] / a, v[1] / a, v[2] / a};
    double c = std::cos(a), s = std::sin(a), d = k[0] * in[0] + k[1] * in[1] + k[2] * in[2];
    double x[3] = {k[1] * in[2] - k[2] * in[1], k[2] * in[0] - k[0] * in[2], k[0] * in[1] - k[1] * in[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = in[i] * c + x[i] * s + k[i] * d * (1.0 - c);
}

// Features spread over the picture in `pairs` frame pairs, each pair turned
// by 1 to 3 degrees about its own axis; noise of sigma px on every position.
std::vector<lens_observation> observations(const true_lens_case &c, int pairs, int per_pair, double sigma,
                                           unsigned seed, double max_radius = 1e9)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(-0.5, width - 0.5), uy(-0.5, height - 0.5), unit(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<lens_observation> out;
    for (int p = 0; p < pairs; ++p) {
        std::array<double, 3> axis{unit(rng), unit(rng), 0.4 * unit(rng)};
        double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        double angle = (1.0 + std::fabs(unit(rng)) * 2.0) * degree;
        std::array<double, 3> turn{axis[0] / n * angle, axis[1] / n * angle, axis[2] / n * angle};
        for (int kept = 0; kept < per_pair;) {
            double x = ux(rng), y = uy(rng), dx = x - true_cx, dy = y - true_cy, r = std::hypot(dx, dy);
            double t = true_angle(c, r), s = std::sin(t) / r;
            double ray[3] = {s * dx, s * dy, std::cos(t)}, b[3];
            rotate(turn, ray, b);
            double side = std::hypot(b[0], b[1]), rb = c.radius(std::atan2(side, b[2]));
            double xb = true_cx + rb * b[0] / side, yb = true_cy + rb * b[1] / side;
            if (xb < -0.5 || xb > width - 0.5 || yb < -0.5 || yb > height - 0.5 || r > max_radius ||
                std::hypot(xb - true_cx, yb - true_cy) > max_radius)
                continue;
            out.push_back({x + noise(rng), y + noise(rng), xb + noise(rng), yb + noise(rng), turn, p});
            ++kept;
        }
    }
    return out;
}

// The half diagonal, 1101.4 px, at the case's half field.
double focal_for(double half_diagonal_deg, const std::function<double(double)> &unit_lens)
{
    return std::hypot(960.0, 540.0) / unit_lens(half_diagonal_deg * degree);
}

const double f_barrel = focal_for(60.0, [](double t) { return std::tan(t) / (1.0 + 0.08 * std::tan(t) * std::tan(t)); });
const double f_equidistant = focal_for(70.0, [](double t) { return t; });
const double f_equisolid = focal_for(75.0, [](double t) { return 2.0 * std::sin(0.5 * t); });
const double f_orthographic = focal_for(80.0, [](double t) { return std::sin(t); });

const true_lens_case cases[] = {
    {"barrel_rectilinear_120",
     [](double t) { return f_barrel * std::tan(t) / (1.0 + 0.08 * std::tan(t) * std::tan(t)); }, f_barrel},
    {"equidistant_140", [](double t) { return f_equidistant * t; }, f_equidistant},
    {"equisolid_150", [](double t) { return 2.0 * f_equisolid * std::sin(0.5 * t); }, f_equisolid},
    {"orthographic_160", [](double t) { return f_orthographic * std::sin(t); }, f_orthographic},
};

class lens_fit_on : public testing::TestWithParam<true_lens_case> {};

// Every entry the features covered within 0.3 px of the true radius at its
// angle and 0.15 px RMS, the centre within 0.5 px, the entries' error bars
// honest (the truth within 4 sigma and a floor for the model), and the
// table rising past the picture's corner.
TEST_P(lens_fit_on, finds_the_table_and_the_centre)
{
    const true_lens_case &c = GetParam();
    std::vector<lens_observation> obs = observations(c, 40, 150, 0.1, 7);
    lens_fit_start start{width, height, 959.5, 539.5, 1.04 * c.slope_on_axis};
    lens_fit_result fit = fit_lens(obs, start);
    ASSERT_TRUE(fit.ok) << fit.why;
    EXPECT_NEAR(fit.center_x, true_cx, 0.5);
    EXPECT_NEAR(fit.center_y, true_cy, 0.5);
    EXPECT_LT(fit.rms_px, 0.22); // the noise alone gives 0.2 (0.1 px on each of four coordinates)
    ASSERT_EQ(fit.radius_px.size(), static_cast<size_t>(fit.fov_deg / 2.0) + 1);
    EXPECT_GT(fit.radius_px.back(), std::hypot(960.0, 540.0) + 3.0);
    double sum = 0.0, worst = 0.0;
    int covered = 0;
    for (size_t i = 0; i < fit.radius_px.size(); ++i) {
        const double truth = c.radius(static_cast<double>(i) * degree);
        const double error = fit.radius_px[i] - truth;
        if (fit.extrapolated[i])
            continue;
        ++covered;
        sum += error * error;
        worst = std::max(worst, std::fabs(error));
        EXPECT_LT(std::fabs(error), 4.0 * fit.sigma_px[i] + 0.05) << "entry " << i << " sigma " << fit.sigma_px[i];
    }
    EXPECT_GT(covered, 0.9 * fit.radius_px.size());
    EXPECT_LT(worst, 0.3);
    EXPECT_LT(std::sqrt(sum / covered), 0.15);
    std::printf("%s: worst %.4f px, rms %.4f px, centre error %.3f %.3f px, table to %g deg, covered %.1f-%.1f px\n",
                c.name, worst, std::sqrt(sum / covered), fit.center_x - true_cx, fit.center_y - true_cy,
                fit.fov_deg / 2, fit.covered_min_px, fit.covered_max_px);
}

INSTANTIATE_TEST_SUITE_P(true_lenses, lens_fit_on, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<true_lens_case> &i) { return std::string(i.param.name); });

// Features only near the middle (within 500 px of the centre): the entries
// beyond are marked extrapolated, with error bars that say so, and the
// table still rises to the corner, which the curve alone decides there.
TEST(lens_fit, marks_what_the_features_did_not_cover_and_keeps_it_rising)
{
    const true_lens_case &c = cases[3];
    lens_fit_start start{width, height, 959.5, 539.5, 1.04 * c.slope_on_axis};
    lens_fit_result fit = fit_lens(observations(c, 40, 150, 0.1, 3, 500.0), start);
    ASSERT_TRUE(fit.ok) << fit.why;
    EXPECT_LE(fit.covered_max_px, 500.5);
    size_t first_out = 0;
    for (size_t i = 1; i < fit.radius_px.size(); ++i) {
        EXPECT_GT(static_cast<float>(fit.radius_px[i]), static_cast<float>(fit.radius_px[i - 1])) << i;
        EXPECT_EQ(fit.extrapolated[i], fit.radius_px[i] > fit.covered_max_px) << i;
        if (fit.extrapolated[i] && first_out == 0)
            first_out = i;
        // A narrow field ties the curve's terms together less: the error
        // bars widen with them.
        const double error = fit.radius_px[i] - c.radius(static_cast<double>(i) * degree);
        if (!fit.extrapolated[i]) {
            EXPECT_LT(std::fabs(error), 4.0 * fit.sigma_px[i] + 0.05) << i << " sigma " << fit.sigma_px[i];
        }
    }
    ASSERT_GT(first_out, 0u);
    EXPECT_GT(fit.sigma_px.back(), 10.0 * fit.sigma_px[first_out - 1]);
    EXPECT_GT(fit.radius_px.back(), std::hypot(960.0, 540.0));
}

// What the set-up file receives: the table lens model with one entry per
// degree of the half field, the fitted centre on pixel edges; the set-up
// reader (and with it the library's rules on the count) takes it back.
TEST(lens_fit, writes_a_table_the_set_up_takes)
{
    lens_fit_start start{width, height, 959.5, 539.5, 1.04 * cases[2].slope_on_axis};
    lens_fit_result fit = fit_lens(observations(cases[2], 12, 100, 0.1, 5), start);
    ASSERT_TRUE(fit.ok) << fit.why;
    nlohmann::json doc = nlohmann::json::object();
    put_fitted_lens(doc, fit);
    tool_setup s = parse_setup_text(doc.dump(), "fitted.json");
    EXPECT_EQ(s.record.lens_mode, 1u);
    EXPECT_EQ(s.record.lens_radius_count, static_cast<int>(s.record.lens_fov / 2) + 1);
    EXPECT_EQ(s.record.lens_radius_count, fit.radius_px.size());
    EXPECT_FLOAT_EQ(s.record.lens_radius_table[30], static_cast<float>(fit.radius_px[30]));
    EXPECT_NEAR(s.record.opt_center.x, fit.center_x + 0.5, 1e-3);
    nlohmann::json report = lens_fit_json(fit);
    EXPECT_EQ(report["entries"].size(), fit.radius_px.size());
}

// Turns from a gyro whose scale is 2 % off and whose axes are tilted by
// 0.2 degrees: with fit_turn_errors the fit finds both beside the lens,
// the lens and the centre within the same bounds.
TEST(lens_fit, finds_the_gyro_scale_and_tilt_beside_the_lens)
{
    const true_lens_case &c = cases[2];
    std::vector<lens_observation> obs = observations(c, 40, 150, 0.1, 11);
    const std::array<double, 3> tilt{0.2 * degree, -0.1 * degree, 0.05 * degree};
    const std::array<double, 3> untilt{-tilt[0], -tilt[1], -tilt[2]};
    for (lens_observation &o : obs) {
        double given[3] = {o.turn[0] / 1.02, o.turn[1] / 1.02, o.turn[2] / 1.02}, back[3];
        rotate(untilt, given, back);
        o.turn = {back[0], back[1], back[2]};
    }
    lens_fit_start start{width, height, 959.5, 539.5, 1.04 * c.slope_on_axis, true};
    lens_fit_result fit = fit_lens(obs, start);
    ASSERT_TRUE(fit.ok) << fit.why;
    EXPECT_NEAR(fit.turn_scale, 1.02, 3.0 * fit.sigma_turn_scale + 1e-4);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(fit.turn_tilt[static_cast<size_t>(k)], tilt[static_cast<size_t>(k)],
                    3.0 * fit.sigma_turn_tilt[static_cast<size_t>(k)] + 1e-5) << k;
    EXPECT_NEAR(fit.center_x, true_cx, 0.5);
    EXPECT_NEAR(fit.center_y, true_cy, 0.5);
    double worst = 0.0;
    for (size_t i = 0; i < fit.radius_px.size(); ++i)
        if (!fit.extrapolated[i])
            worst = std::max(worst, std::fabs(fit.radius_px[i] - c.radius(static_cast<double>(i) * degree)));
    EXPECT_LT(worst, 0.3);
    std::printf("with turn errors: worst %.4f px, centre error %.3f %.3f px, scale %.5f +/- %.5f\n", worst,
                fit.center_x - true_cx, fit.center_y - true_cy, fit.turn_scale, fit.sigma_turn_scale);
}

TEST(lens_fit, needs_three_frame_pairs)
{
    std::vector<lens_observation> obs = observations(cases[1], 2, 100, 0.1, 1);
    lens_fit_result fit = fit_lens(obs, {width, height, 959.5, 539.5, cases[1].slope_on_axis});
    EXPECT_FALSE(fit.ok);
    EXPECT_NE(fit.why.find("at least 3"), std::string::npos) << fit.why;
}

} // namespace
