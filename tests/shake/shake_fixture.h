// Small synthetic clips for the lab's measuring tools: a chart of lines,
// circles, blocks and text, and frames cut from it under a known motion.
#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace shake_test {

// A deterministic grey chart of the given size.
cv::Mat make_chart(cv::Size size);

// For frame k, the map from a frame pixel to the chart position it shows.
using frame_map = std::function<cv::Point2d(int k, cv::Point2d frame_px)>;

// Renders frame k of a clip (size frame_size) from the chart through map.
cv::Mat render_frame(const cv::Mat &chart, cv::Size frame_size, int k, const frame_map &map);

// Writes frames 0..count-1 as dir/frame_00000.png ...; creates dir afresh.
void write_clip(const std::string &dir, const cv::Mat &chart, cv::Size frame_size, int count,
                const frame_map &map);

// A fresh directory under the test's temporary directory.
std::string temp_dir(const std::string &name);

} // namespace shake_test
