// The rendered checkerboard and its corners: the detector finds every inner
// corner of a board the renderer painted where the board's geometry puts
// it, through a wide lens and off the picture's centre, and the board's
// description is read or refused with one line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "board_corners.h"
#include "board_scene.h"
#include "camera_geometry.h"
#include "frame_renderer.h"
#include "orientation_track.h"
#include "render_support.h"
#include "scene_view.h"
#include "setup_file.h"
#include "texture_scene.h"
#include "tool_error.h"

namespace {

using namespace shake;

constexpr double pi = 3.14159265358979323846;

TEST(board_spec, reads_squares_and_size_and_refuses_the_rest)
{
    const board_spec b = parse_board_spec("10x7:30");
    EXPECT_EQ(b.cols, 10);
    EXPECT_EQ(b.rows, 7);
    EXPECT_DOUBLE_EQ(b.square, 30.0);
    EXPECT_EQ(b.corners_across(), 9);
    EXPECT_EQ(b.corners_down(), 6);
    EXPECT_EQ(board_text(parse_board_spec("9x6:24.5")), "9x6:24.5");
    struct bad {
        const char *text, *message;
    };
    for (const bad &c : {bad{"10x7", "expected COLSxROWS:SIZE"}, bad{"10x7:", "expected COLSxROWS:SIZE"},
                         bad{"10*7:30", "expected COLSxROWS:SIZE"}, bad{"2x7:30", "3 to 64 squares"},
                         bad{"10x65:30", "3 to 64 squares"}, bad{"10x7:0", "above 0"},
                         bad{"10x7:20000", "at most 10000"}}) {
        try {
            parse_board_spec(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const tool_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

// A 640 x 360 camera through a fisheye lens (2 f sin(t / 2), 75 degrees at
// the corner), still, at an orientation that puts the board off the centre:
// every corner the detector reports lies where the board's plane and the
// true lens put one.
TEST(board_corners, are_found_where_the_board_lies)
{
    // OpenCV's own pool is not built with the thread checker; as in
    // eis-calibrate's search, the work stays on this thread.
    cv::setNumThreads(1);
    eis_setup_info s = shake_test::small_setup();
    s.vin = s.premain = s.output = {640, 360};
    s.eis_output_width = 512;
    s.eis_output_height = 288;
    camera_geometry camera = camera_from_setup(s, 10.0);
    const double corner = std::hypot(320.0, 180.0);
    const double f = corner / (2.0 * std::sin(37.5 * pi / 180.0));
    camera.lens.table_step_rad = 0.05 * pi / 180.0;
    camera.lens.table_radius_px.clear();
    for (int i = 0; i <= 1800; ++i)
        camera.lens.table_radius_px.push_back(2.0 * f * std::sin(0.5 * i * camera.lens.table_step_rad));
    // Turned 8 degrees about y from the scene's reference half-way through.
    gyro_trace still = shake_test::still_trace(1.0);
    orientation_track track(still);
    scene_view scene = scene_for_clip(make_texture_scene(3000), camera, track, 1);
    const board_spec board = parse_board_spec("10x7:30");
    paint_board(scene, camera, board);
    const quat turn{std::cos(4.0 * pi / 180.0), 0.0, std::sin(4.0 * pi / 180.0), 0.0};
    scene.reference = scene.reference * turn;
    frame_renderer renderer(camera, track, scene);
    const cv::Mat frame = renderer.render(0, 1);

    std::vector<cv::Point2f> found;
    ASSERT_TRUE(find_board_corners(frame, board, found));
    ASSERT_EQ(found.size(), 54u);
    const board_plane plane = board_plane_for(camera, board);
    // Each found corner against the nearest true one: the detector's own
    // scatter on a clean picture is about 0.1 px RMS; a convention slip
    // (half a pixel, a mirrored axis) or a board painted off its plane
    // shows as a common offset or as misses of pixels.
    double sum_x = 0.0, sum_y = 0.0, sum_sq = 0.0;
    for (const cv::Point2f &p : found) {
        double best = 1e9, dx = 0.0, dy = 0.0;
        for (int j = 1; j < board.rows; ++j)
            for (int i = 1; i < board.cols; ++i) {
                double x, y;
                ASSERT_TRUE(world_ray_to_pixel(camera, track, 0,
                                               rotate(scene.reference, board_point_scene(plane, board, i, j)), x, y));
                if (std::hypot(p.x - x, p.y - y) < best) {
                    best = std::hypot(p.x - x, p.y - y);
                    dx = p.x - x;
                    dy = p.y - y;
                }
            }
        EXPECT_LT(best, 0.35) << p;
        sum_x += dx;
        sum_y += dy;
        sum_sq += best * best;
    }
    const double n = static_cast<double>(found.size());
    EXPECT_LT(std::fabs(sum_x / n), 0.03);
    EXPECT_LT(std::fabs(sum_y / n), 0.03);
    EXPECT_LT(std::sqrt(sum_sq / n), 0.15);

    // Without the board in view, none.
    scene_view bare = scene_for_clip(make_texture_scene(3000), camera, track, 1);
    frame_renderer plain(camera, track, bare);
    EXPECT_FALSE(find_board_corners(plain.render(0, 1), board, found));
}

} // namespace
