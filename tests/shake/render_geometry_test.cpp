// The renderer's camera: exact orientation from the trace, the axes and
// signs the library assumes, the lens in both models, the row times of each
// sensor type, and the two directions of the pixel-ray mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "camera_geometry.h"
#include "clip_info.h"
#include "clip_render.h"
#include "view_angles.h"
#include "orientation_track.h"
#include "render_support.h"
#include "tool_error.h"
#include "setup_file.h"

namespace {

using namespace shake;
constexpr double pi = 3.14159265358979323846;

// A rate that grows linearly, a * t, on one gyro axis for one second.
gyro_trace ramp(int axis, double a)
{
    gyro_trace t;
    for (int i = 0; i <= 100; ++i) {
        double time = i / 100.0;
        t.time_s.push_back(time);
        t.gx.push_back(axis == 0 ? a * time : 0.0);
        t.gy.push_back(axis == 1 ? a * time : 0.0);
        t.gz.push_back(axis == 2 ? a * time : 0.0);
    }
    return t;
}

struct axis_case {
    const char *name;
    int gyro_axis;    // 0 gx, 1 gy, 2 gz
    vec3 camera_axis; // the camera axis it turns about, positive rate
    // Where the picture's content moves for a positive rate: the direction
    // of motion of a point seen right of the centre.
    double moves_x, moves_y;
};

void PrintTo(const axis_case &c, std::ostream *os)
{
    *os << c.name;
}

class gyro_axes : public testing::TestWithParam<axis_case> {};

// The integration is exact for the piecewise-linear rate (angle a t^2 / 2),
// and each gyro axis turns the picture the way the library corrects it:
// yaw (gz) moves content right, pitch (gy) down, rotate (gx) clockwise.
TEST_P(gyro_axes, turn_the_camera_and_move_the_picture_as_the_library_assumes)
{
    const axis_case &c = GetParam();
    orientation_track track(ramp(c.gyro_axis, 0.6));
    for (double t : {0.25, 0.5, 1.0}) {
        double angle = 0.3 * t * t;
        quat q = track.at(t);
        EXPECT_NEAR(q.w, std::cos(angle / 2), 1e-12) << t;
        EXPECT_NEAR(q.x, c.camera_axis.x * std::sin(angle / 2), 1e-12) << t;
        EXPECT_NEAR(q.y, c.camera_axis.y * std::sin(angle / 2), 1e-12) << t;
        EXPECT_NEAR(q.z, c.camera_axis.z * std::sin(angle / 2), 1e-12) << t;
    }
    // A world direction seen 200 pixels right of the centre at the start.
    camera_geometry camera = camera_from_setup(default_setup(), 10.0);
    vec3 world = rotate(track.at(0.0), pixel_ray_camera(camera, camera.center_x + 200, camera.center_y));
    vec3 later = rotate(conjugate(track.at(0.5)), world);
    double x, y;
    ASSERT_TRUE(camera_ray_to_pixel(camera, later, x, y));
    EXPECT_GT((x - camera.center_x - 200) * c.moves_x + (y - camera.center_y) * c.moves_y, 1.0);
    EXPECT_LT(std::fabs((x - camera.center_x - 200) * c.moves_y - (y - camera.center_y) * c.moves_x), 1.0);
}

INSTANTIATE_TEST_SUITE_P(axes, gyro_axes,
                         testing::Values(axis_case{"yaw", 2, {0, -1, 0}, 1, 0},
                                         axis_case{"pitch", 1, {1, 0, 0}, 0, 1},
                                         axis_case{"rotate", 0, {0, 0, -1}, 0, 1}),
                         [](const testing::TestParamInfo<axis_case> &p) {
                             return std::string(p.param.name);
                         });

TEST(orientation_track, holds_the_end_rates_beyond_the_trace)
{
    gyro_trace t = ramp(2, 0.0);
    t.gz.assign(t.gz.size(), 0.2);
    orientation_track track(t);
    EXPECT_NEAR(rotation_angle(track.at(-0.5)), 0.1, 1e-12);
    EXPECT_NEAR(rotation_angle(track.at(1.5)), 0.3, 1e-12);
    gyro_trace one;
    one.time_s = {0.0};
    one.gx = one.gy = one.gz = {0.0};
    EXPECT_THROW(orientation_track{one}, tool_error);
}

// Repeating a trace that ends turned: looped, the turn adds up copy after
// copy; bounced, every backward copy brings the camera back to the start.
TEST(repeated_traces, bounced_swings_back_where_looped_keeps_turning)
{
    const gyro_trace t = ramp(2, 0.6); // turns 0.3 rad in its second
    const gyro_trace looped = looped_trace(t, 3.5);
    const gyro_trace bounced = bounced_trace(t, 3.5);
    ASSERT_GE(bounced.time_s.back(), 3.5);
    ASSERT_EQ(bounced.time_s.size(), 4 * t.time_s.size());
    orientation_track loop_track(looped), bounce_track(bounced);
    const double copy_s = 1.01; // one copy and the step to the next
    for (int copies = 1; copies <= 4; ++copies) {
        SCOPED_TRACE(copies);
        const double end = copies * copy_s - 0.01;
        // Each step between copies ramps the rate from 0.6 back to 0 in 0.01 s.
        EXPECT_NEAR(rotation_angle(loop_track.at(end)), copies * 0.3 + (copies - 1) * 0.003, 1e-9);
        EXPECT_NEAR(rotation_angle(bounce_track.at(end)), copies % 2 ? 0.3 : 0.0, 1e-9);
    }
}

struct timing_case {
    const char *name;
    uint8_t sensor_type;
    double exposure_ms;
    double top_ms, bottom_ms; // edge times within the frame interval
};

void PrintTo(const timing_case &c, std::ostream *os)
{
    *os << c.name;
}

class row_times : public testing::TestWithParam<timing_case> {};

// 30 fps (33.333 ms), 3 ms blanking: the rows run between the times at
// which the library's sample selection for each sensor type puts them.
TEST_P(row_times, span_the_frame_as_the_library_selects_its_samples)
{
    const timing_case &c = GetParam();
    eis_setup_info s = default_setup();
    s.sensor_type = c.sensor_type;
    camera_geometry camera = camera_from_setup(s, c.exposure_ms);
    double period = 1.0 / 30.0;
    EXPECT_NEAR(row_time_s(camera, 2, -0.5), 2 * period + c.top_ms * 1e-3, 1e-12);
    EXPECT_NEAR(row_time_s(camera, 2, camera.height - 0.5), 2 * period + c.bottom_ms * 1e-3, 1e-12);
    EXPECT_NEAR(row_time_s(camera, 2, 0.5 * camera.height - 0.5),
                2 * period + 0.5e-3 * (c.top_ms + c.bottom_ms), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    types, row_times,
    testing::Values(timing_case{"type0_long_exposure", 0, 10.0, -7.0, 1000.0 / 30 - 10.0},
                    timing_case{"type0_exposure_within_blanking", 0, 2.0, 1.0, 1000.0 / 30},
                    timing_case{"type1_readout", 1, 10.0, 3.0, 1000.0 / 30},
                    timing_case{"type2_exposure_before_readout", 2, 10.0, -7.0, 3.0}),
    [](const testing::TestParamInfo<timing_case> &p) { return std::string(p.param.name); });

TEST(camera_from_setup, takes_focal_length_and_optical_centre_as_the_library_does)
{
    eis_setup_info s = default_setup();
    s.vin_cell = {2.0, 3.0};
    camera_geometry c = camera_from_setup(s, 10.0);
    EXPECT_DOUBLE_EQ(c.lens.focal_px, 1250.0);
    EXPECT_DOUBLE_EQ(c.center_x, 959.5); // the edge 960, in pixel-centre terms
    EXPECT_DOUBLE_EQ(c.center_y, 539.5);
    s.opt_center = {963.25f, 541.0f};
    c = camera_from_setup(s, 10.0);
    EXPECT_DOUBLE_EQ(c.center_x, 962.75);
    for (auto broken : {+[](eis_setup_info &r) { r.premain.width = 0; },
                        +[](eis_setup_info &r) { r.lens_focal_length = 0; },
                        +[](eis_setup_info &r) { r.vin_frame_rate = 0; }}) {
        eis_setup_info b = default_setup();
        broken(b);
        EXPECT_THROW(camera_from_setup(b, 10.0), tool_error);
    }
}

// Table lens: radius table over half of lens_fov in equal angle steps, the
// way the library reads it; angles and radii invert each other, and a table
// that does not increase is refused.
TEST(lens_model, radius_table_is_read_and_inverted)
{
    const float table[] = {0.0f, 150.0f, 290.0f, 410.0f, 500.0f};
    eis_setup_info s = default_setup();
    s.lens_mode = 1;
    s.lens_fov = 80.0f; // 10-degree steps
    s.lens_radius_table = table;
    s.lens_radius_count = 5;
    camera_geometry c = camera_from_setup(s, 10.0);
    ASSERT_EQ(c.lens.table_radius_px.size(), 5u);
    EXPECT_NEAR(c.lens.table_step_rad, 10.0 * pi / 180.0, 1e-7);
    EXPECT_NEAR(lens_radius_at_angle(c.lens, 25.0 * pi / 180.0), 350.0, 1e-3);
    for (double r : {0.0, 75.0, 290.0, 455.0, 520.0})
        EXPECT_NEAR(lens_radius_at_angle(c.lens, lens_angle_at_radius(c.lens, r)), r, 1e-9) << r;
    const float falling[] = {0.0f, 150.0f, 140.0f, 410.0f, 500.0f};
    s.lens_radius_table = falling;
    EXPECT_THROW(camera_from_setup(s, 10.0), tool_error);
}

// Every pre-main position's ray lands back on it, through either lens, and
// under rolling-shutter shake the world direction a pixel of frame k sees
// is found again at that pixel of that frame.
TEST(camera_geometry, pixel_rays_and_world_directions_invert_each_other)
{
    const float table[] = {0.0f, 260.0f, 510.0f, 750.0f, 980.0f, 1190.0f};
    eis_setup_info table_setup = default_setup();
    table_setup.lens_mode = 1;
    table_setup.lens_fov = 100.0f;
    table_setup.lens_radius_table = table;
    table_setup.lens_radius_count = 6;
    for (const eis_setup_info &s : {default_setup(), table_setup}) {
        camera_geometry c = camera_from_setup(s, 10.0);
        EXPECT_NEAR(std::acos(pixel_ray_camera(c, c.center_x + 1000, c.center_y).z),
                    lens_angle_at_radius(c.lens, 1000), 1e-12);
        orientation_track track(shake_test::recorded_trace("hero5.csv"));
        for (double x : {0.0, 400.0, 1919.0})
            for (double y : {0.0, 700.0, 1079.0}) {
                double px, py;
                ASSERT_TRUE(camera_ray_to_pixel(c, pixel_ray_camera(c, x, y), px, py));
                EXPECT_NEAR(px, x, 1e-9);
                EXPECT_NEAR(py, y, 1e-9);
                ASSERT_TRUE(world_ray_to_pixel(c, track, 12, pixel_ray_world(c, track, 12, x, y), px, py));
                EXPECT_NEAR(px, x, 1e-6);
                EXPECT_NEAR(py, y, 1e-6);
            }
    }
}

} // namespace

namespace {

// CLIP/clip.json as eis-compare and eis-calibrate read it: what the renderer
// writes reads back, and a value no clip can have is refused naming its key.
TEST(clip_info, reads_what_the_renderer_writes_and_names_a_bad_key)
{
    shake::clip_info c;
    c.trace_path = "/c/trace.csv";
    c.trace_name = "hero5";
    c.frames = 30;
    c.fps = 30.0;
    c.exposure_ms = 8.0;
    c.main_width = c.camera.width = 1920;
    c.main_height = c.camera.height = 1080;
    c.camera.center_x = 959.5;
    c.camera.center_y = 539.5;
    c.camera.lens.focal_px = 1500.0;
    c.camera.timing = {1.0 / 30.0, 0.0, 0.03};
    c.scene = "chart";
    const std::string dir = testing::TempDir() + "/clip_info_test";
    std::filesystem::create_directories(dir);
    shake::write_clip_info(dir, c);
    const shake::clip_info back = shake::read_clip_info(dir);
    EXPECT_EQ(back.frames, 30);
    EXPECT_EQ(back.exposure_ms, 8.0);
    EXPECT_EQ(back.camera.center_x, 959.5);
    std::filesystem::remove_all(dir);

    nlohmann::json j = nlohmann::json::parse(R"({"trace": "t", "trace_name": "t", "frames": 1e300})");
    try {
        shake::parse_clip_info(j.dump(), "clip.json");
        ADD_FAILURE() << "a frame count of 1e300 was taken";
    } catch (const tool_error &e) {
        EXPECT_EQ(std::string(e.what()),
                  "\"clip.json\": missing or bad key \"frames\": must be an integer in 0 .. 1073741824");
    }
}

} // namespace

namespace {

// The angles the output shows, from the geometry: through a warp that shows
// the whole picture unchanged, the output turns as the camera does, about the
// same gyro axis with the same sign.
TEST(view_angles, an_unchanged_picture_turns_with_the_camera)
{
    const eis_setup_info s = default_setup();
    const camera_geometry camera = camera_from_setup(s, 10.0);
    shake::delivered_warp whole;
    whole.input_width = whole.output_width = static_cast<uint32_t>(camera.width);
    whole.input_height = whole.output_height = static_cast<uint32_t>(camera.height);
    const double rate = 0.3; // rad/s
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis == 0 ? "gx: rotate" : axis == 1 ? "gy: pitch" : "gz: yaw");
        gyro_trace t;
        for (int i = 0; i <= 200; ++i) {
            t.time_s.push_back(i / 100.0);
            t.gx.push_back(axis == 0 ? rate : 0.0);
            t.gy.push_back(axis == 1 ? rate : 0.0);
            t.gz.push_back(axis == 2 ? rate : 0.0);
        }
        const orientation_track track(t);
        std::vector<const shake::delivered_warp *> warp_of(12, &whole);
        warp_of[0] = nullptr; // no warp for the first frame: the second is the reference
        int reference = -1;
        const std::vector<shake::gyro_angles> a = shake::output_view_angles(camera, track, warp_of, reference);
        EXPECT_EQ(reference, 1);
        EXPECT_FALSE(a[0].valid);
        for (size_t k = 1; k < a.size(); ++k) {
            ASSERT_TRUE(a[k].valid);
            const double turned = rate * static_cast<double>(k - 1) / s.vin_frame_rate;
            EXPECT_NEAR(a[k].rotate, axis == 0 ? turned : 0.0, 1e-4) << k;
            EXPECT_NEAR(a[k].pitch, axis == 1 ? turned : 0.0, 1e-4) << k;
            EXPECT_NEAR(a[k].yaw, axis == 2 ? turned : 0.0, 1e-4) << k;
        }
    }
}

} // namespace
