// A clip's pictures in order, as 8-bit grey images: either a directory of
// frame_NNNNN.png files (what the renderer writes) or a video file that
// OpenCV's FFmpeg backend decodes (what the peers write).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace shake {

// The frame_*.png files of dir, sorted; throws metrics_error when dir is
// not a readable directory or holds none.
std::vector<std::string> list_frame_files(const std::string &dir);

class frame_reader {
  public:
    // Throws metrics_error when path is neither a frame directory nor a
    // video OpenCV can open.
    explicit frame_reader(const std::string &path);

    // Next frame in grey; false at the end. Throws metrics_error for a
    // picture that cannot be read.
    bool read(cv::Mat &grey);
    // Frames read so far.
    int position() const { return position_; }
    // Number of frames (for a video, as its container states it).
    int count() const { return count_; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> files_;
    cv::VideoCapture video_;
    int position_ = 0;
    int count_ = 0;
};

} // namespace shake
