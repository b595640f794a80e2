// The warper model: what the descriptor and the two tables mean, the two
// passes against the one mapping, and the still camera through the library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <opencv2/imgproc.hpp>

#include "camera_geometry.h"
#include "frame_renderer.h"
#include "orientation_track.h"
#include "render_support.h"
#include "tool_error.h"
#include "scene_view.h"
#include "table_dump.h"
#include "warp_dump.h"
#include "warper_model.h"

namespace {

using namespace shake;

// A 64 x 48 window at (8, 4) of a 96 x 64 pre-main picture, warped onto an
// 80 x 60 main picture; both tables on 32-pixel grids (code 2) covering it.
delivered_warp small_warp(int16_t hor_value, int16_t ver_value)
{
    delivered_warp w;
    w.tag = 1;
    w.input_offset_x = 8;
    w.input_offset_y = 4;
    w.input_width = 64;
    w.input_height = 48;
    w.output_width = 80;
    w.output_height = 60;
    // Horizontal: 4 columns over the main width, 3 rows over the window
    // height (step 24). Vertical: 4 x 3 over the main picture.
    w.hor_info = {1, 4, 3, 0x12, 0};
    w.ver_info = {1, 4, 3, 0x22, 0x6000};
    w.hor.assign(12, hor_value);
    w.ver.assign(12, ver_value);
    return w;
}

cv::Mat texture(int width, int height)
{
    cv::Mat m(height, width, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    return m;
}

double psnr(const cv::Mat &a, const cv::Mat &b)
{
    return cv::PSNR(a, b);
}

struct displacement_case {
    const char *name;
    int16_t hor, ver; // table values, 1/16 pixel
    double dx, dy;    // expected input displacement, pre-main pixels
};

void PrintTo(const displacement_case &c, std::ostream *os)
{
    *os << c.name;
}

class table_meaning : public testing::TestWithParam<displacement_case> {};

// Horizontal values are input pixels, vertical values output pixels (the
// window is 48 rows tall on a 60-row main picture: 0.8 input rows each).
TEST_P(table_meaning, displaces_the_plain_scaling_of_the_window)
{
    const displacement_case &c = GetParam();
    delivered_warp plain = small_warp(0, 0), moved = small_warp(c.hor, c.ver);
    for (point2 out : {point2{0, 0}, point2{39.5, 29.5}, point2{79, 59}, point2{13.25, 51.75}}) {
        point2 a = output_to_input(plain, out), b = output_to_input(moved, out);
        EXPECT_NEAR(b.x - a.x, c.dx, 1e-9);
        EXPECT_NEAR(b.y - a.y, c.dy, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    values, table_meaning,
    testing::Values(displacement_case{"hor_one_pixel", 16, 0, 1.0, 0.0},
                    displacement_case{"hor_minus_one_and_a_half", -24, 0, -1.5, 0.0},
                    displacement_case{"ver_one_output_row", 0, 16, 0.0, 0.8},
                    displacement_case{"ver_minus_two_and_a_half_rows", 0, -40, 0.0, -2.0},
                    displacement_case{"both", 8, 20, 0.5, 1.0}),
    [](const testing::TestParamInfo<displacement_case> &p) { return std::string(p.param.name); });

// Without displacements the window is scaled onto the main picture with the
// pixel centres in proportion: the corners' centres and the middle.
TEST(warper_model, plain_warp_scales_the_window_centre_to_centre)
{
    delivered_warp w = small_warp(0, 0);
    w.hor_info.enable = w.ver_info.enable = 0;
    point2 corner = output_to_input(w, {-0.5, -0.5});
    EXPECT_NEAR(corner.x, 8 - 0.5, 1e-12);
    EXPECT_NEAR(corner.y, 4 - 0.5, 1e-12);
    point2 far = output_to_input(w, {79.5, 59.5});
    EXPECT_NEAR(far.x, 8 + 64 - 0.5, 1e-12);
    EXPECT_NEAR(far.y, 4 + 48 - 0.5, 1e-12);
    cv::Mat premain = texture(96, 64), expected;
    cv::resize(premain(cv::Rect(8, 4, 64, 48)), expected, cv::Size(80, 60), 0, 0, cv::INTER_LINEAR);
    EXPECT_GT(psnr(apply_warp(w, premain), expected), 45.0);
}

// Between grid points both tables are interpolated bilinearly: a value
// that grows along the columns gives the mean half-way between them, and
// the horizontal table is read at the row the vertical table chose.
TEST(warper_model, interpolates_both_tables_over_their_grids)
{
    delivered_warp w = small_warp(0, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            w.hor[static_cast<size_t>(r * 4 + c)] =
                static_cast<int16_t>(16 * c); // one input pixel per column
            w.ver[static_cast<size_t>(r * 4 + c)] = static_cast<int16_t>(32 * r); // two output rows per row
        }
    delivered_warp plain = small_warp(0, 0);
    // Output edge x = 48 lies half-way between grid columns 1 and 2 (32, 64);
    // edge y = 16 half-way between vertical rows 0 and 1.
    point2 out{47.5, 15.5};
    point2 a = output_to_input(plain, out), b = output_to_input(w, out);
    EXPECT_NEAR(b.y - a.y, 1.0 * 0.8, 1e-9);
    EXPECT_NEAR(b.x - a.x, 1.5, 1e-9);
}

// The two passes (per window row, then per output pixel) agree with a single
// remap through the mapping; they differ only where the horizontal source
// column changes between the two window rows a pixel blends.
TEST(warper_model, two_passes_agree_with_the_mapping)
{
    delivered_warp w = small_warp(0, 0);
    cv::RNG rng(3);
    for (int16_t &v : w.hor)
        v = static_cast<int16_t>(rng.uniform(-60, 60));
    for (int16_t &v : w.ver)
        v = static_cast<int16_t>(rng.uniform(-60, 60));
    cv::Mat premain = texture(96, 64);
    cv::Mat map_x(60, 80, CV_32FC1), map_y(60, 80, CV_32FC1);
    for (int v = 0; v < 60; ++v)
        for (int u = 0; u < 80; ++u) {
            point2 p =
                clamp_to_window(w, output_to_input(w, {static_cast<double>(u), static_cast<double>(v)}));
            map_x.at<float>(v, u) = static_cast<float>(p.x);
            map_y.at<float>(v, u) = static_cast<float>(p.y);
        }
    cv::Mat expected;
    cv::remap(premain, expected, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    EXPECT_GT(psnr(apply_warp(w, premain), expected), 40.0);
    // Colour pictures take the same passes per channel.
    cv::Mat colour, colour_out, channels[3];
    cv::cvtColor(premain, colour, cv::COLOR_GRAY2BGR);
    colour_out = apply_warp(w, colour, 2);
    cv::split(colour_out, channels);
    EXPECT_EQ(cv::norm(channels[0], apply_warp(w, premain, 1), cv::NORM_INF), 0.0);
}

TEST(warper_model, input_to_output_inverts_the_mapping)
{
    delivered_warp w = small_warp(0, 0);
    cv::RNG rng(5);
    for (int16_t &v : w.hor)
        v = static_cast<int16_t>(rng.uniform(-40, 40));
    for (int16_t &v : w.ver)
        v = static_cast<int16_t>(rng.uniform(-40, 40));
    for (point2 out : {point2{3, 4}, point2{40, 30}, point2{70.5, 55.25}}) {
        point2 back;
        ASSERT_TRUE(input_to_output(w, output_to_input(w, out), back));
        EXPECT_NEAR(back.x, out.x, 1e-5);
        EXPECT_NEAR(back.y, out.y, 1e-5);
    }
}

TEST(warper_model, refuses_warps_it_cannot_apply)
{
    cv::Mat premain = texture(96, 64);
    delivered_warp beyond = small_warp(0, 0);
    beyond.input_offset_x = 40; // 40 + 64 > 96
    EXPECT_THROW(apply_warp(beyond, premain), tool_error);
    delivered_warp short_table = small_warp(0, 0);
    short_table.ver.resize(5);
    EXPECT_THROW(apply_warp(short_table, premain), tool_error);
    cv::Mat wide;
    premain.convertTo(wide, CV_16UC1);
    EXPECT_THROW(apply_warp(small_warp(0, 0), wide), tool_error);
}

std::string temp_file(const char *name)
{
    return testing::TempDir() + "warper_" + std::to_string(getpid()) + "_" + name;
}

TEST(warp_dump, reads_back_what_the_replay_dump_writes)
{
    std::string path = temp_file("dump.bin");
    delivered_warp w = small_warp(-5, 7);
    warp_descriptor d{};
    d.enable = 1;
    d.input_offset_x = w.input_offset_x;
    d.input_offset_y = w.input_offset_y;
    d.input_width = w.input_width;
    d.input_height = w.input_height;
    d.output_width = w.output_width;
    d.output_height = w.output_height;
    d.hor_table_info = w.hor_info;
    d.ver_table_info = w.ver_info;
    {
        table_dump dump(path);
        dump.write(1, 4, d, w.hor.data(), w.ver.data(), 12);
        dump.write(2, 5, d, w.hor.data(), w.ver.data(), 12);
        dump.finish();
    }
    std::vector<delivered_warp> back = read_warp_dump(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].frame, 2u);
    EXPECT_EQ(back[1].tag, 5u);
    EXPECT_EQ(back[0].input_offset_y, 4u);
    EXPECT_EQ(back[0].ver_info.grid_code, 0x22);
    EXPECT_EQ(back[0].hor, w.hor);
    EXPECT_EQ(back[0].ver, w.ver);

    // A cut entry and a wrong magic are errors, not short reads.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    EXPECT_THROW(read_warp_dump(path), tool_error);
    bytes[bytes.size() / 2] = 'X'; // the second entry's magic
    std::ofstream(path, std::ios::binary) << "EWT0" << bytes.substr(4);
    EXPECT_THROW(read_warp_dump(path), tool_error);
    std::remove(path.c_str());
    EXPECT_THROW(read_warp_dump(path), tool_error);
}

// A camera that does not move renders the same frame every time, and the
// library's warps of it, applied by the model, give back the plain crop of
// the default window (the EIS output around the optical centre, scaled to
// the main picture).
TEST(still_camera, library_warps_reproduce_the_default_window_crop)
{
    eis_setup_info setup = shake_test::small_setup();
    gyro_trace trace = shake_test::still_trace(0.25);
    camera_geometry camera = camera_from_setup(setup, 10.0);
    orientation_track track(trace);
    scene_view scene = scene_for_clip(cv::Mat(), camera, track, 6);
    frame_renderer renderer(camera, track, scene);
    std::vector<delivered_warp> warps = shake_test::library_warps(trace, setup, 10.0f);
    ASSERT_GE(warps.size(), 6u);

    cv::Mat first = renderer.render(0);
    cv::Mat crop;
    cv::resize(first(cv::Rect(32, 24, 256, 192)), crop, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    for (const delivered_warp &w : warps) {
        cv::Mat frame = renderer.render(static_cast<int>(w.tag) - 1);
        EXPECT_EQ(cv::norm(frame, first, cv::NORM_INF), 0.0) << "frame " << w.tag - 1;
        EXPECT_GE(psnr(apply_warp(w, frame), crop), 40.0) << "frame " << w.tag - 1;
    }
}

} // namespace
