// eis-render's recorded conditions, as a user gives them: exposure blur,
// sensor noise, a faint scene and the camera's encoder, each deterministic
// and each with the effect it names, on a few small frames; and bad values
// refused in one line before any work.
//
//   render_conditions_test [gtest options] GYRO_DATA_DIR EIS_RENDER
#include <gtest/gtest.h>

#include "support/program_run.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "clip_info.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string gyro_dir, render_tool;

std::string scratch(const std::string &name)
{
    return scratch_path("render_conditions", name);
}

std::string small_setup()
{
    return write_scratch("render_conditions", "setup.json",
                         R"({"vin": {"width": 320, "height": 240}, "premain": {"width": 320, "height": 240},
                             "output": {"width": 320, "height": 240}, "eis_output_width": 256,
                             "eis_output_height": 192, "lens_focal_length": 600})");
}

// A camera panning at 2 rad/s with a little roll, for 0.3 s: an 8 ms
// exposure smears the picture by about 5 px.
std::string pan_trace()
{
    std::string csv = "time_s,gx,gy,gz\n";
    for (int i = 0; i <= 300; ++i)
        csv += std::to_string(i / 1000.0) + ",0.3,0,2\n";
    return write_scratch("render_conditions", "pan.csv", csv);
}

// Renders 3 textured frames of the pan into clip `name` with the extra
// options; returns the clip folder.
std::string render(const std::string &name, const std::vector<std::string> &more)
{
    std::string clip = scratch(name);
    std::vector<std::string> args = {pan_trace(), "--out", clip, "--setup", small_setup(),
                                     "--texture", "--frames", "3", "--threads", "2"};
    args.insert(args.end(), more.begin(), more.end());
    program_result r = run_tool({render_tool}, args, "render_conditions");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return clip;
}

cv::Mat frame(const std::string &clip, int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "/input/frame_%05d.png", k);
    return cv::imread(clip + name, cv::IMREAD_GRAYSCALE);
}

bool same_pixels(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

// Mean gradient energy: detail that a blur smears away.
double sharpness(const cv::Mat &picture)
{
    cv::Mat lap;
    cv::Laplacian(picture, lap, CV_32F);
    return cv::mean(cv::abs(lap))[0];
}

double deviation(const cv::Mat &picture)
{
    cv::Scalar mean, dev;
    cv::meanStdDev(picture, mean, dev);
    return dev[0];
}

TEST(eis_render_conditions, blur_and_noise_are_deterministic_and_show)
{
    const std::string truth = write_scratch("render_conditions", "truth.json",
                                            R"({"gyro_correction": {"offset_ms": 10.0}})");
    const std::vector<std::string> base = {"--exposure-ms", "8", "--truth", truth};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    const std::string sharp = render("sharp", base);
    const std::string blurred = render("blurred", with({"--blur-ms", "8"}));
    const std::string blurred_again = render("blurred_again", with({"--blur-ms", "8"}));
    const std::string noisy = render("noisy", with({"--noise", "4"}));
    const std::string noisy_again = render("noisy_again", with({"--noise", "4"}));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_pixels(frame(blurred, k), frame(blurred_again, k)));
        EXPECT_TRUE(same_pixels(frame(noisy, k), frame(noisy_again, k)));
        EXPECT_LT(sharpness(frame(blurred, k)), 0.9 * sharpness(frame(sharp, k)));
        cv::Mat diff;
        cv::subtract(frame(noisy, k), frame(sharp, k), diff, cv::noArray(), CV_32F);
        EXPECT_NEAR(deviation(diff), 4.0, 0.3);
    }
    // The truth a calibration should find: a blurred row shows the camera at
    // its exposure's middle, 8 - 8 / 2 ms after the exposure start the
    // library's sensor type 0 times it by.
    const json info = json::parse(read_text_file(blurred + "/clip.json"));
    EXPECT_DOUBLE_EQ(info["blur_ms"].get<double>(), 8.0);
    EXPECT_DOUBLE_EQ(info["truth"]["blur_delay_ms"].get<double>(), 4.0);
    EXPECT_NEAR(info["truth"]["gyro_correction"]["offset_ms"].get<double>(), 6.0, 1e-12);
    const json true_setup = json::parse(read_text_file(blurred + "/true_setup.json"));
    EXPECT_NEAR(true_setup["gyro_correction"]["offset_ms"].get<double>(), 6.0, 1e-12);
    const json sharp_info = json::parse(read_text_file(sharp + "/clip.json"));
    EXPECT_FALSE(sharp_info.contains("blur_ms"));
    EXPECT_DOUBLE_EQ(sharp_info["truth"]["gyro_correction"]["offset_ms"].get<double>(), 10.0);
    for (const std::string &c : {sharp, blurred, blurred_again, noisy, noisy_again})
        fs::remove_all(c);
}

TEST(eis_render_conditions, a_faint_scene_scales_the_contrast)
{
    const std::string plain = render("plain", {});
    const std::string faint = render("faint", {"--texture-contrast", "0.2"});
    EXPECT_NEAR(deviation(frame(faint, 1)) / deviation(frame(plain, 1)), 0.2, 0.03);
    EXPECT_DOUBLE_EQ(shake::read_clip_info(faint).texture_contrast, 0.2);
    fs::remove_all(plain);
    fs::remove_all(faint);
}

// The frames as the camera's encoder leaves them: a video in the clip
// folder that clip.json names and the clip's readers take as its frames.
TEST(eis_render_conditions, encodes_the_input_as_a_camera_records_it)
{
    const std::string clip = render("encoded", {"--codec", "h264", "--bitrate", "1"});
    const shake::clip_info info = shake::read_clip_info(clip);
    EXPECT_EQ(info.video, "input.mp4");
    EXPECT_EQ(info.codec, "h264");
    EXPECT_DOUBLE_EQ(info.bitrate_mbps, 1.0);
    EXPECT_EQ(shake::clip_frames_path(clip), clip + "/input.mp4");
    cv::VideoCapture video(clip + "/input.mp4", cv::CAP_FFMPEG);
    ASSERT_TRUE(video.isOpened());
    int k = 0;
    for (cv::Mat decoded; video.read(decoded); ++k) {
        ASSERT_LT(k, 3);
        cv::Mat grey;
        cv::cvtColor(decoded, grey, cv::COLOR_BGR2GRAY);
        EXPECT_EQ(grey.size(), cv::Size(320, 240));
        // Close to the rendered frame, and not the same: it went through the encoder.
        double psnr = cv::PSNR(grey, frame(clip, k));
        EXPECT_GT(psnr, 25.0) << k;
        EXPECT_LT(psnr, 60.0) << k;
    }
    EXPECT_EQ(k, 3);
    // Rendered again without the encoder, the PNG frames are the clip's, and
    // the earlier video is gone.
    EXPECT_EQ(render("encoded", {}), clip);
    EXPECT_EQ(shake::clip_frames_path(clip), clip + "/input");
    EXPECT_FALSE(fs::exists(clip + "/input.mp4"));
    fs::remove_all(clip);
}

// Every bad value ends in one line before anything is written.
TEST(eis_render_conditions, bad_values_end_in_one_line_before_any_work)
{
    struct bad {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string type2 = write_scratch(
        "render_conditions", "type2.json",
        R"({"vin": {"width": 320, "height": 240}, "premain": {"width": 320, "height": 240},
            "output": {"width": 320, "height": 240}, "eis_output_width": 256, "eis_output_height": 192,
            "lens_focal_length": 600, "sensor_type": 2})");
    for (const bad &b : {
             bad{{"--blur-ms", "-1"}, 2, "--blur-ms"},
             bad{{"--noise", "-2"}, 2, "--noise"},
             bad{{"--texture-contrast", "0"}, 2, "--texture-contrast"},
             bad{{"--texture-contrast", "1.5"}, 2, "--texture-contrast"},
             bad{{"--codec", "vp9", "--bitrate", "4"}, 2, "--codec"},
             bad{{"--codec", "h264"}, 2, "--codec needs --bitrate MBPS"},
             bad{{"--bitrate", "4"}, 2, "--bitrate"},
             bad{{"--codec", "none", "--bitrate", "4"}, 2, "--bitrate needs --codec h264 or h265"},
             bad{{"--codec", "h264", "--bitrate", "0"}, 2, "--bitrate"},
             bad{{"--blur-ms", "40"}, 1, "--blur-ms: an exposure of 40 ms is longer than the frame period"},
             bad{{"--blur-ms", "8", "--setup", type2}, 1, "blur is rendered for sensor type 1 and for type 0"},
         }) {
        const std::string clip = scratch("refused");
        std::vector<std::string> args = {gyro_dir + "/hero5.csv", "--out", clip, "--frames", "2"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        program_result r = run_tool({render_tool}, args, "render_conditions");
        EXPECT_EQ(r.exit_code, b.status) << r.err;
        const std::string line = last_line(r.err);
        EXPECT_EQ(line.rfind("eis-render: error: ", 0), 0u) << r.err;
        EXPECT_NE(line.find(b.message), std::string::npos) << line;
        EXPECT_FALSE(fs::exists(clip)) << b.args[0];
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_conditions_test [gtest options] GYRO_DATA_DIR EIS_RENDER\n");
        return 2;
    }
    gyro_dir = argv[1];
    render_tool = argv[2];
    return RUN_ALL_TESTS();
}
