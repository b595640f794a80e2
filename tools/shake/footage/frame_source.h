// The frames of recorded footage, one after another: a folder of PNG
// pictures (the shake lab's clip folders) or any video file ffmpeg decodes
// (through OpenCV's ffmpeg back end).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace shake {

class frame_source {
  public:
    // A directory: its *.png files in name order. Anything else: a video
    // file. Throws tool_error with one line when neither can be read or
    // the first frame cannot be decoded.
    explicit frame_source(const std::string &path);

    // Frames in the footage; for a video the container's count, which may
    // be an estimate (next() tells the truth).
    int count() const { return count_; }
    // Frame rate the container gives; 0 for a PNG folder.
    double fps() const { return fps_; }
    cv::Size size() const { return size_; }

    // The next frame as stored: PNG pictures keep their channels (the lab's
    // frames are grey), video frames are BGR. False after the last frame;
    // throws tool_error naming the frame when one cannot be decoded.
    bool next(cv::Mat &frame);
    int position() const { return position_; } // frames returned so far

  private:
    std::string path_;
    std::vector<std::string> files_;
    std::unique_ptr<cv::VideoCapture> video_;
    cv::Mat first_;
    int count_ = 0;
    double fps_ = 0.0;
    cv::Size size_;
    int position_ = 0;
};

} // namespace shake
