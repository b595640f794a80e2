// The lab's picture-based metrics on synthetic clips whose motion, crop and
// bending are known by construction.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "clip_frames.h"
#include "clip_metrics.h"
#include "metrics_error.h"
#include "shake_fixture.h"
#include "stability_score.h"

namespace {

using shake_test::frame_map;

const cv::Size frame_size(320, 240);
const cv::Point2d frame_centre((frame_size.width - 1) / 2.0, (frame_size.height - 1) / 2.0);
const double pi = std::acos(-1.0);

cv::Point2d turn(cv::Point2d v, double deg)
{
    const double a = deg * pi / 180.0;
    return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y};
}

const cv::Mat &chart()
{
    static const cv::Mat c = shake_test::make_chart({640, 480});
    return c;
}

// Content that moves by step_px and turns by step_deg about the picture
// centre from each frame to the next: frame k shows chart point P at
// centre + R(k step_deg) (P - chart centre + k step_px).
frame_map moving(cv::Point2d step_px, double step_deg)
{
    return [=](int k, cv::Point2d p) {
        const cv::Point2d chart_centre(319.5, 239.5);
        return chart_centre + turn(p - frame_centre, -k * step_deg) - k * step_px;
    };
}

// What a stabiliser's output shows of an input: a centred crop by ratio
// (sx, sy), stretched back to the frame size.
frame_map cropped(const frame_map &input, double sx, double sy)
{
    return [=](int k, cv::Point2d p) {
        const cv::Point2d d = p - frame_centre;
        return input(k, frame_centre + cv::Point2d(sx * d.x, sy * d.y));
    };
}

// Rows shifted sideways by a bow that flips from frame to frame, as a
// rolling shutter bends a picture under a rate that changes within frames.
frame_map bent(const frame_map &input, double amplitude_px)
{
    return [=](int k, cv::Point2d p) {
        const double bow = (k % 2 ? amplitude_px : -amplitude_px) * std::sin(pi * p.y / frame_size.height);
        return input(k, {p.x + bow, p.y});
    };
}

// Rows shifted in proportion to their height, by a slope that flips from
// frame to frame: the picture skews, but its lines stay straight.
frame_map skewed(const frame_map &input, double slope)
{
    return [=](int k, cv::Point2d p) { return input(k, {p.x + (k % 2 ? slope : -slope) * p.y, p.y}); };
}

std::string clip(const std::string &name, const frame_map &map, int frames = 12)
{
    const std::string dir = shake_test::temp_dir(name);
    shake_test::write_clip(dir, chart(), frame_size, frames, map);
    return dir;
}

TEST(ClipMotion, KnownStepGivesThatMotionAndNoWobble)
{
    const cv::Point2d step(3.0, -2.0);
    const shake::clip_metrics m =
        shake::measure_clip("moving", clip("moving", moving(step, 0.4)), 30, nullptr);
    EXPECT_EQ(m.frames, 12);
    EXPECT_EQ(m.pairs, 11);
    EXPECT_EQ(m.pairs_failed, 0);
    EXPECT_NEAR(m.motion_mean_px, std::hypot(step.x, step.y), 0.05);
    EXPECT_NEAR(m.motion_p95_px, std::hypot(step.x, step.y), 0.08);
    EXPECT_NEAR(m.rotation_mean_deg, 0.4, 0.01);
    for (const shake::pair_motion &p : m.motion)
        EXPECT_GT(p.rotation_deg, 0) << "content turning from +x towards +y is a positive angle";
    EXPECT_LT(m.wobble_mean_px, 0.1);
}

TEST(ClipMotion, StillClipHasNoMotionNoWobbleAndNoScore)
{
    const shake::clip_metrics m =
        shake::measure_clip("still", clip("still", moving({0, 0}, 0), 14), 30, nullptr);
    EXPECT_EQ(m.pairs_failed, 0);
    EXPECT_LT(m.motion_p95_px, 1e-3);
    EXPECT_LT(m.rotation_p95_deg, 1e-4);
    EXPECT_LT(m.wobble_p95_px, 1e-3);
    EXPECT_TRUE(std::isnan(m.stable.score)) << "a share of no energy is undefined";
}

TEST(ClipMotion, RowDependentBendingIsWobble)
{
    const frame_map input = moving({2.0, 1.0}, 0.2);
    const double straight =
        shake::measure_clip("straight", clip("straight", input), 30, nullptr).wobble_mean_px;
    const double wobbly =
        shake::measure_clip("bent", clip("bent", bent(input, 3.0)), 30, nullptr).wobble_mean_px;
    const double skew =
        shake::measure_clip("skewed", clip("skewed", skewed(input, 0.02)), 30, nullptr).wobble_mean_px;
    EXPECT_LT(straight, 0.1);
    // A skew that changes from frame to frame is one homography: the lines
    // do not bend. What is left is the tracker's error in sheared windows.
    EXPECT_LT(skew, 0.2);
    EXPECT_GT(wobbly, 1.0);
    EXPECT_GT(wobbly, 5 * skew);
    EXPECT_GT(wobbly, 10 * straight);
}

TEST(ClipRelation, CropAndStretchAgainstTheInput)
{
    const frame_map input = moving({2.0, 1.5}, 0.3);
    const std::string input_dir = clip("crop_input", input);
    const shake::reference_frames ref = shake::sample_reference(input_dir, 4);
    ASSERT_EQ(ref.index, (std::vector<int>{0, 4, 7, 11}));

    struct case_t {
        const char *name;
        double sx, sy;
        double crop, distortion;
    };
    // The benchmarks' crop ratio is the scale of the homography's first
    // column, so a stretch in x alone reads as a crop of 1 / 1.25.
    for (const case_t &c : {case_t{"centred_075", 0.75, 0.75, 0.75, 1.0},
                            case_t{"stretched", 0.8, 1.0, 0.8, 0.8}, case_t{"whole", 1.0, 1.0, 1.0, 1.0}}) {
        SCOPED_TRACE(c.name);
        const shake::clip_metrics m =
            shake::measure_clip(c.name, clip(c.name, cropped(input, c.sx, c.sy)), 30, &ref);
        EXPECT_EQ(m.related, 4);
        EXPECT_NEAR(m.crop_ratio, c.crop, 0.01);
        EXPECT_NEAR(m.distortion, c.distortion, 0.01);
        if (c.sx == c.sy) {
            // Shown larger, the same camera motion is measured in input pixels.
            EXPECT_NEAR(m.px_scale, 1.0 / c.sx, 0.01);
            EXPECT_NEAR(m.motion_mean_px, 2.5, 0.06);
        }
    }
}

TEST(StabilityScore, ShareOfTheLowestFiveBins)
{
    const int n = 61;
    auto series = [&](double bin, double mean) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i)
            v.push_back(mean + std::cos(2 * pi * bin * i / n));
        return v;
    };
    const shake::stability slow = shake::stability_score(series(3, 5.0), series(2, 1.0), 30);
    EXPECT_NEAR(slow.translation, 1.0, 1e-9) << "the constant term is not counted";
    EXPECT_NEAR(slow.score, 1.0, 1e-9);
    EXPECT_NEAR(slow.band_hz, 5 * 30.0 / n, 1e-12);

    const shake::stability mixed = shake::stability_score(series(3, 0), series(20, 0), 30);
    EXPECT_NEAR(mixed.rotation, 0.0, 1e-9);
    EXPECT_NEAR(mixed.score, 0.0, 1e-9) << "the clip scores its less stable series";

    // Bin 6 lies just above the band.
    EXPECT_NEAR(shake::stability_score(series(6, 0), series(5, 0), 30).translation, 0.0, 1e-9);
    EXPECT_NEAR(shake::stability_score(series(6, 0), series(5, 0), 30).rotation, 1.0, 1e-9);

    const std::vector<double> short_series(11, 1.0);
    EXPECT_TRUE(std::isnan(shake::stability_score(short_series, short_series, 30).score))
        << "five of five bins would be a share of 1 whatever the motion";
}

std::string write_frames_csv(const std::string &name, const std::string &text)
{
    const std::string path = shake_test::temp_dir(name + ".csv");
    std::ofstream(path) << text;
    return path;
}

TEST(ClipFrames, WindowsGiveCropMarginAndRate)
{
    const std::string path =
        write_frames_csv("frames", "frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n"
                                   "0,0,100,50,800,600,full,120\r\n"
                                   "1,0.04,0,50,800,600,full,80\n"
                                   "\n"
                                   "2,0.08,200,0,800,600,default,100\n"
                                   "3,0.12,200,400,800,600,full,100\n"
                                   "4,0.16,,,,,missing,100\n");
    const std::vector<shake::clip_frame> f = shake::read_clip_frames(path);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[2].state, "default");
    EXPECT_TRUE(f[3].has_window);
    EXPECT_FALSE(f[4].has_window) << "no warp, no window";
    EXPECT_DOUBLE_EQ(f[0].library_us, 120);
    EXPECT_NEAR(shake::clip_fps(f), 25.0, 1e-9);
    EXPECT_NEAR(shake::library_crop_ratio(f, 1000, 1000), std::sqrt(0.48), 1e-12);
    // Left edge, top edge, bottom edge; frame 0 keeps its margin, and frame 4
    // has no window to count.
    EXPECT_EQ(shake::frames_at_margin(f, 1000, 1000), 3);
}

TEST(ClipFrames, BadTablesNameFileAndLine)
{
    struct case_t {
        const char *text;
        const char *message;
    };
    for (const case_t &c :
         {case_t{"frame,time_s\n0,0\n", "header is not"},
          case_t{"frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n", "no frames"},
          case_t{"frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n0,0,1,2,3\n",
                 "line 2: expected 8 fields"},
          case_t{"frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n0,x,1,2,3,4,s,5\n",
                 "line 2: not a number: \"x\""}}) {
        const std::string path = write_frames_csv("bad", c.text);
        try {
            shake::read_clip_frames(path);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const shake::metrics_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(shake::read_clip_frames("/nonexistent/frames.csv"), shake::metrics_error);
    EXPECT_THROW(shake::measure_clip("none", "/nonexistent/clip", 30, nullptr), shake::metrics_error);
}

} // namespace
