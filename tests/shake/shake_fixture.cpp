/*
 * Draws a textured grey chart and cuts clips from it. The caller's map says which chart position
 * each frame pixel shows; render_frame samples the chart there, and write_clip saves one such
 * frame per index.
 */
#include "shake_fixture.h"

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace shake_test {

cv::Mat make_chart(cv::Size size)
{
    cv::Mat chart(size, CV_8U, cv::Scalar(128));
    // The fixed seed repeats the draws from run to run; adding or removing one changes the shapes
    // drawn after it.
    cv::RNG rng(7);
    // Blocks of random grey give every neighbourhood its own look, so a
    // tracker cannot confuse one grid cell with the next.
    for (int i = 0; i < size.area() / 900; ++i) {
        cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
        cv::Point b = a + cv::Point(rng.uniform(6, 40), rng.uniform(6, 40));
        cv::rectangle(chart, a, b, cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
    }
    // Drawn after the blocks, so that no block covers the grid.
    for (int x = 0; x < size.width; x += 32)
        cv::line(chart, {x, 0}, {x, size.height}, cv::Scalar(20), 1);
    for (int y = 0; y < size.height; y += 32)
        cv::line(chart, {0, y}, {size.width, y}, cv::Scalar(20), 1);
    for (int i = 0; i < 40; ++i)
        cv::circle(chart, {rng.uniform(0, size.width), rng.uniform(0, size.height)}, rng.uniform(5, 30),
                   cv::Scalar(rng.uniform(0, 256)), 2, cv::LINE_AA);
    for (int y = 40; y < size.height; y += 90)
        cv::putText(chart, "shake 0123", {20 + y % 50, y}, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(240), 2,
                    cv::LINE_AA);
    cv::GaussianBlur(chart, chart, cv::Size(3, 3), 0.7);
    return chart;
}

cv::Mat render_frame(const cv::Mat &chart, cv::Size frame_size, int k, const frame_map &map)
{
    cv::Mat mx(frame_size, CV_32F), my(frame_size, CV_32F);
    for (int y = 0; y < frame_size.height; ++y)
        for (int x = 0; x < frame_size.width; ++x) {
            // Mapping from frame to chart gives each frame pixel a value; the other direction
            // could leave holes.
            cv::Point2d p = map(k, {static_cast<double>(x), static_cast<double>(y)});
            mx.at<float>(y, x) = static_cast<float>(p.x);
            my.at<float>(y, x) = static_cast<float>(p.y);
        }
    cv::Mat frame;
    // Positions outside the chart are mirrored back in, so a large motion shows texture instead of
    // a flat border.
    cv::remap(chart, frame, mx, my, cv::INTER_CUBIC, cv::BORDER_REFLECT);
    return frame;
}

void write_clip(const std::string &dir, const cv::Mat &chart, cv::Size frame_size, int count,
                const frame_map &map)
{
    // Deletes whatever dir held, or frames of a longer earlier clip would remain after the new
    // ones.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", k);
        cv::imwrite(dir + name, render_frame(chart, frame_size, k, map));
    }
}

std::string temp_dir(const std::string &name)
{
    // Only composes the path; write_clip creates the directory.
    return testing::TempDir() + "shake_" + std::to_string(getpid()) + "_" + name;
}

} // namespace shake_test
