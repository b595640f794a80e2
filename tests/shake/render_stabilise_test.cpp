// The library, fed the trace the renderer turns the camera by, must steady
// the picture: where a fixed world direction lands moves less from frame to
// frame in its output than in the input. Exact figures from the geometry
// (the renderer's camera and the warper model's mapping), no rendering and
// no feature matching, so that a sign, an axis or a frame off by one shows
// as a clear failure.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "camera_geometry.h"
#include "orientation_track.h"
#include "render_support.h"
#include "setup_file.h"
#include "warper_model.h"

namespace {

using namespace shake;

struct frame_motion {
    double input_px = 0.0;  // mean frame-to-frame motion in the input, pre-main pixels
    double output_px = 0.0; // the same in the output, scaled back to pre-main pixels
    int samples = 0;
};

// Mean motion of a grid of world directions between consecutive frames
// that both have a full warp. The directions are those that the central
// half of the first frame sees.
frame_motion residual_motion(const eis_setup_info &setup, const gyro_trace &trace, float exposure_ms)
{
    camera_geometry camera = camera_from_setup(setup, exposure_ms);
    orientation_track track(trace);
    std::vector<delivered_warp> warps = shake_test::library_warps(trace, setup, exposure_ms);
    std::map<uint32_t, const delivered_warp *> by_tag;
    for (const delivered_warp &w : warps)
        by_tag[w.tag] = &w;

    std::vector<vec3> directions;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            directions.push_back(pixel_ray_world(camera, track, 0, camera.width * (0.25 + 0.125 * i),
                                                 camera.height * (0.25 + 0.125 * j)));
    // Output pixels are the EIS output window scaled onto the main picture.
    double to_premain = static_cast<double>(setup.eis_output_width) / setup.output.width;

    frame_motion m;
    for (const auto &[tag, warp] : by_tag) {
        auto next = by_tag.find(tag + 1);
        if (next == by_tag.end() || !warp->hor_info.enable || !next->second->hor_info.enable)
            continue;
        int k = static_cast<int>(tag) - 1; // the input frame the warp was computed for
        for (const vec3 &d : directions) {
            double x0, y0, x1, y1;
            if (!world_ray_to_pixel(camera, track, k, d, x0, y0) ||
                !world_ray_to_pixel(camera, track, k + 1, d, x1, y1))
                continue;
            point2 o0, o1;
            if (!input_to_output(*warp, {x0, y0}, o0) || !input_to_output(*next->second, {x1, y1}, o1))
                continue;
            m.input_px += std::hypot(x1 - x0, y1 - y0);
            m.output_px += std::hypot(o1.x - o0.x, o1.y - o0.y) * to_premain;
            ++m.samples;
        }
    }
    if (m.samples > 0) {
        m.input_px /= m.samples;
        m.output_px /= m.samples;
    }
    return m;
}

// Bias filters long enough (65535 samples, over a minute at 1000 Hz) that
// the library's angles follow the whole motion, so its output should be
// almost still; what is left is the library's approximation of the
// rotation and the fixed-point tables. A renderer whose rows were exposed
// 3 ms off the library's timing leaves about 7 per cent of the motion, a
// wrong sign or axis more than the input had.
eis_setup_info with_long_bias_filters(eis_setup_info setup)
{
    setup.filter_scale_yaw = setup.filter_scale_pitch = setup.filter_scale_rotate = 65535;
    return setup;
}

struct shake_case {
    const char *name;
    int axis;         // 0 gx (rotate), 1 gy (pitch), 2 gz (yaw)
    double amplitude; // rad/s
    bool table_lens;
};

void PrintTo(const shake_case &c, std::ostream *os)
{
    *os << c.name;
}

class single_axis_shake : public testing::TestWithParam<shake_case> {};

TEST_P(single_axis_shake, leaves_almost_no_motion_with_long_bias_filters)
{
    const shake_case &c = GetParam();
    eis_setup_info setup = shake_test::small_setup();
    if (c.table_lens)
        setup = shake_test::with_table_lens(setup);
    frame_motion m = residual_motion(with_long_bias_filters(setup),
                                     shake_test::sine_trace(c.axis, c.amplitude, 3.0, 1.0), 10.0f);
    ASSERT_GT(m.samples, 500);
    EXPECT_GT(m.input_px, 1.0);
    EXPECT_LT(m.output_px, 0.045 * m.input_px)
        << "input " << m.input_px << " px, output " << m.output_px << " px";
}

INSTANTIATE_TEST_SUITE_P(axes, single_axis_shake,
                         testing::Values(shake_case{"yaw", 2, 0.5, false}, shake_case{"pitch", 1, 0.5, false},
                                         shake_case{"rotate", 0, 1.0, false},
                                         shake_case{"yaw_table_lens", 2, 0.5, true},
                                         shake_case{"rotate_table_lens", 0, 1.0, true}),
                         [](const testing::TestParamInfo<shake_case> &p) {
                             return std::string(p.param.name);
                         });

class recorded_shake : public testing::TestWithParam<const char *> {};

// Real hand-held shake on the default 1080p camera. With the default bias
// filters (64 and 128 samples: corners near 2.5 and 1.2 Hz at 1000 Hz) the
// library removes only the faster part of it, but always some.
TEST_P(recorded_shake, moves_less_in_the_output_than_in_the_input)
{
    frame_motion m = residual_motion(default_setup(), shake_test::recorded_trace(GetParam()), 10.0f);
    ASSERT_GT(m.samples, 100);
    EXPECT_LT(m.output_px, 0.97 * m.input_px)
        << "input " << m.input_px << " px, output " << m.output_px << " px";
}

// The same shake with long bias filters: the library follows all of it
// while its crop margin lasts (fusion.csv turns too fast for most frames).
TEST_P(recorded_shake, leaves_almost_no_motion_with_long_bias_filters)
{
    frame_motion m = residual_motion(with_long_bias_filters(default_setup()),
                                     shake_test::recorded_trace(GetParam()), 10.0f);
    ASSERT_GE(m.samples, 25);
    EXPECT_LT(m.output_px, 0.1 * m.input_px)
        << "input " << m.input_px << " px, output " << m.output_px << " px";
}

INSTANTIATE_TEST_SUITE_P(traces, recorded_shake,
                         testing::Values("hero5.csv", "hero6.csv", "karma.csv", "fusion.csv",
                                         "consecutive1.csv"),
                         [](const testing::TestParamInfo<const char *> &p) {
                             std::string name = p.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
