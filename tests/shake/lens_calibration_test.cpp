// The one fit of lens, optical centre, timing and the gyro's errors on
// synthetic tracks: a fisheye camera turning as a made-up gyro trace,
// corrected by known true values the way a set-up's correction resamples it,
// tells, each feature exposed on its own rolling-shutter row. With roll
// the fit finds them all; without it, or with too little motion, it either
// says the lens is not resolved or gives error bars that hold the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "gyro_correction.h"
#include "lens_calibration.h"
#include "tool_error.h"

namespace {

using namespace shake;
constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
constexpr int width = 1920, height = 1080;
constexpr double true_cx = 962.7, true_cy = 536.9; // pixel centres
// An equisolid fisheye, 150 degrees across the diagonal.
const double f_true = std::hypot(960.0, 540.0) / (2.0 * std::sin(37.5 * degree));

double true_radius(double t)
{
    return 2.0 * f_true * std::sin(0.5 * t);
}

double true_angle(double r)
{
    return 2.0 * std::asin(std::min(1.0, r / (2.0 * f_true)));
}

fit_camera camera()
{
    fit_camera c;
    c.width = width;
    c.height = height;
    c.center_x = 959.5;
    c.center_y = 539.5;
    c.period_ms = 1000.0 / 30.0;
    c.exposure_ms = 10.0;
    c.sensor_type = 1; // rows spread over the readout from the blanking's end
    return c;
}

gyro_correction true_correction()
{
    gyro_correction t;
    t.offset_ms = 7.3;
    t.rotation_deg = {0.4, -0.3, 0.6};
    t.scale = 1.02;
    return t;
}
constexpr double true_readout_ms = 24.0;

// Rates of a few hertz on every axis at 200 Hz, with the sample-to-sample
// jitter of a real gyro; roll_share scales the turning about the optical
// axis (the gyro's x), `amount` all of it.
gyro_trace make_trace(double seconds, double roll_share, double amount, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> jitter(0.0, 0.01);
    gyro_trace t;
    for (int i = 0; i * 0.005 <= seconds; ++i) {
        const double s = i * 0.005;
        t.time_s.push_back(s);
        t.gx.push_back(amount * roll_share * (0.6 * std::sin(2 * pi * 1.3 * s) + 0.3 * std::sin(2 * pi * 4.1 * s + 1.0)) +
                       jitter(rng));
        t.gy.push_back(amount * (0.5 * std::sin(2 * pi * 0.9 * s + 0.4) + 0.25 * std::sin(2 * pi * 3.3 * s)) + jitter(rng));
        t.gz.push_back(amount * (0.6 * std::sin(2 * pi * 1.1 * s + 2.0) + 0.2 * std::sin(2 * pi * 5.2 * s + 0.7)) +
                       jitter(rng));
    }
    return t;
}

// Where the ray of (x, y) on its row of `frame` lands in the next frame,
// the camera having turned as the true path says between the two rows'
// times (found by iterating on the landing row).
bool track(const gyro_path &truth, const fit_camera &c, int frame, double x, double y, double &xb, double &yb)
{
    double top, bottom;
    row_edges_ms(c, true_readout_ms, top, bottom);
    const double dx = x - true_cx, dy = y - true_cy, r = std::hypot(dx, dy);
    const double t = true_angle(r), s = std::sin(t) / r;
    const double ray[3] = {s * dx, s * dy, std::cos(t)};
    yb = y;
    double qa[4];
    truth.orientation(row_time_ms(c, frame, y, top, bottom) * 1e-3, qa);
    const double qa_inverse[4] = {qa[0], -qa[1], -qa[2], -qa[3]};
    for (int i = 0; i < 6; ++i) {
        double qb[4], turn[4], g[3], v[3], b[3];
        truth.orientation(row_time_ms(c, frame + 1, yb, top, bottom) * 1e-3, qb);
        quat_multiply(qa_inverse, qb, turn);
        vector_from_quat(turn, g);
        gyro_to_camera(g, v);
        const double back[3] = {-v[0], -v[1], -v[2]};
        rotate_by_vector(back, ray, b);
        const double side = std::hypot(b[0], b[1]), rb = true_radius(std::atan2(side, b[2]));
        xb = true_cx + rb * b[0] / side;
        yb = true_cy + rb * b[1] / side;
    }
    return xb > -0.5 && xb < width - 0.5 && yb > -0.5 && yb < height - 0.5;
}

// Features spread over the picture in every other frame pair, 0.1 px of
// tracking noise on each coordinate.
std::vector<pair_tracks> make_pairs(const gyro_trace &recorded, int pairs, int per_pair, unsigned seed)
{
    const gyro_path truth(apply_gyro_correction(recorded, true_correction()));
    const fit_camera c = camera();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(-0.5, width - 0.5), uy(-0.5, height - 0.5);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<pair_tracks> out;
    for (int p = 0; p < pairs; ++p) {
        pair_tracks t;
        t.frame = 3 + 2 * p;
        while (static_cast<int>(t.a.size()) < per_pair) {
            const double x = ux(rng), y = uy(rng);
            double xb, yb;
            if (!track(truth, c, t.frame, x, y, xb, yb))
                continue;
            t.a.emplace_back(static_cast<float>(x + noise(rng)), static_cast<float>(y + noise(rng)));
            t.b.emplace_back(static_cast<float>(xb + noise(rng)), static_cast<float>(yb + noise(rng)));
        }
        out.push_back(t);
    }
    return out;
}

// The equidistant fit's result the lens fit starts from: timing near the
// truth, the gyro's errors unknown, the focal length 4 % off the lens's.
fit_result equidistant_start()
{
    fit_result f;
    f.values.offset_ms = true_correction().offset_ms + 0.3;
    f.values.readout_ms = true_readout_ms + 0.5;
    f.values.focal_px = 1.04 * f_true;
    f.resolved.fill(true);
    return f;
}

struct lens_errors {
    double worst_px = 0.0, worst_sigmas = 0.0;
};

lens_errors against_truth(const lens_fit_result &f)
{
    lens_errors e;
    for (size_t i = 1; i < f.radius_px.size(); ++i) {
        if (f.extrapolated[i])
            continue;
        const double error = std::fabs(f.radius_px[i] - true_radius(static_cast<double>(i) * degree));
        e.worst_px = std::max(e.worst_px, error);
        e.worst_sigmas = std::max(e.worst_sigmas, error / f.sigma_px[i]);
    }
    return e;
}

std::vector<int> all_pairs(size_t n)
{
    std::vector<int> use(n);
    for (size_t i = 0; i < n; ++i)
        use[i] = static_cast<int>(i);
    return use;
}

// With turning about every axis: the lens within 0.3 px at every covered
// entry, the centre within 0.5 px, and the timing and the gyro's scale and
// alignment each within three of its standard errors of the truth.
TEST(lens_calibration, finds_lens_timing_and_gyro_errors_together)
{
    const gyro_trace recorded = make_trace(4.0, 1.0, 1.0, 3);
    const std::vector<pair_tracks> pairs = make_pairs(recorded, 40, 150, 5);
    fit_result fit = equidistant_start();
    lens_calibration lens = calibrate_lens_and_timing(pairs, all_pairs(pairs.size()), recorded, camera(), fit,
                                                      f_true, true, std::nullopt);
    const lens_fit_result &f = lens.fit;
    ASSERT_TRUE(f.ok) << f.why;
    EXPECT_NEAR(f.center_x, true_cx, 0.5);
    EXPECT_NEAR(f.center_y, true_cy, 0.5);
    const lens_errors e = against_truth(f);
    EXPECT_LT(e.worst_px, 0.3);
    EXPECT_LT(e.worst_sigmas, 4.0);
    const gyro_correction t = true_correction();
    EXPECT_NEAR(fit.values.scale, t.scale, 3.0 * fit.sigma.scale + 1e-5);
    EXPECT_NEAR(fit.values.offset_ms, t.offset_ms, 3.0 * fit.sigma.offset_ms + 1e-3);
    EXPECT_NEAR(fit.values.offset_ms, t.offset_ms, 0.05);
    EXPECT_NEAR(fit.values.readout_ms, true_readout_ms, 3.0 * fit.sigma.readout_ms + 1e-3);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(fit.values.rotation[k], t.rotation_deg[k] * degree, 3.0 * fit.sigma.rotation[k] + 1e-5) << k;
    EXPECT_TRUE(fit.resolved[fit_scale]);
    EXPECT_TRUE(fit.resolved[fit_rotation]);
    std::printf("worst %.3f px (%.1f sigma), centre error %.3f %.3f px, scale %.5f +/- %.5f, offset %.4f ms\n",
                e.worst_px, e.worst_sigmas, f.center_x - true_cx, f.center_y - true_cy, fit.values.scale,
                fit.sigma.scale, fit.values.offset_ms);
}

// Motion too small for the equidistant fit's focal length (reported as
// such, kept in that fit) is too small for a lens: refused before the fit.
TEST(lens_calibration, refuses_the_lens_when_the_focal_length_saw_too_little_motion)
{
    const gyro_trace recorded = make_trace(4.0, 1.0, 1.0, 3);
    const std::vector<pair_tracks> pairs = make_pairs(recorded, 5, 40, 5);
    fit_result fit = equidistant_start();
    fit.resolved[fit_focal] = false;
    fit.why[fit_focal] = "too little motion: a change by its bound moves the tracks by 0.0033 px";
    try {
        calibrate_lens_and_timing(pairs, all_pairs(pairs.size()), recorded, camera(), fit, f_true, true,
                                  std::nullopt);
        ADD_FAILURE() << "a lens was given";
    } catch (const tool_error &error) {
        EXPECT_NE(std::string(error.what()).find("turns too little for the focal length"), std::string::npos)
            << error.what();
    }
}

// Clips that cannot tell the lens's size from the gyro's scale: nearly
// still, or turning across the view only. Either the lens is reported not
// resolved, with the reason, or every covered entry is within three of its
// standard errors (and a floor for the noise) of the truth: never a value
// that its own error bars do not hold.
struct degenerate_case {
    const char *name;
    double roll_share, amount;
    bool must_refuse;
};

void PrintTo(const degenerate_case &c, std::ostream *os)
{
    *os << c.name;
}

class lens_calibration_degenerate : public testing::TestWithParam<degenerate_case> {};

TEST_P(lens_calibration_degenerate, says_not_resolved_or_holds_the_truth)
{
    const degenerate_case &d = GetParam();
    const gyro_trace recorded = make_trace(4.0, d.roll_share, d.amount, 9);
    const std::vector<pair_tracks> pairs = make_pairs(recorded, 30, 120, 13);
    fit_result fit = equidistant_start();
    try {
        lens_calibration lens = calibrate_lens_and_timing(pairs, all_pairs(pairs.size()), recorded, camera(), fit,
                                                          f_true, true, std::nullopt);
        EXPECT_FALSE(d.must_refuse) << "a lens was given";
        const lens_errors e = against_truth(lens.fit);
        EXPECT_LT(e.worst_sigmas, 3.0) << "worst " << e.worst_px << " px";
        std::printf("%s: resolved, worst %.3f px (%.1f sigma)\n", d.name, e.worst_px, e.worst_sigmas);
    } catch (const tool_error &error) {
        const std::string why = error.what();
        EXPECT_NE(why.find("cannot resolve the lens: the tracks pin its size only to"), std::string::npos) << why;
        std::printf("%s: %s\n", d.name, why.c_str());
    }
}

const degenerate_case degenerate_cases[] = {
    {"nearly_still", 1.0, 0.02, true},
    {"no_roll", 0.0, 1.0, false},
};

INSTANTIATE_TEST_SUITE_P(clips, lens_calibration_degenerate, testing::ValuesIn(degenerate_cases),
                         [](const testing::TestParamInfo<degenerate_case> &i) { return std::string(i.param.name); });

} // namespace
