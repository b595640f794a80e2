// Where stabilised footage goes: a folder of PNG pictures (frame_00000.png
// ...), or a video file encoded by ffmpeg, which reads the raw frames from a
// pipe: lossless FFV1 for .mkv and .avi, H.264 (CRF 16, preset veryfast) otherwise. ffmpeg is
// started with a fixed argument vector, no shell, and its own lines go to
// PATH.ffmpeg.log (removed when it succeeds). The video is written under a
// temporary name and renamed by finish(): a video left unfinished (an error,
// an interrupted run) is never under its final name.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include <opencv2/core.hpp>

namespace shake {

// Before any work: makes the PNG folder, or checks that the video can be
// written there (its folder made when missing). Throws tool_error naming
// path; what names the option ("--out").
void prepare_frame_sink(const std::string &path, const std::string &what);

class frame_sink {
  public:
    // A path ending in '/' or naming a folder, or one without an extension,
    // is a PNG folder (created). Throws tool_error when it cannot be
    // made or ffmpeg cannot be started.
    frame_sink(const std::string &path, cv::Size size, int type, double fps);
    ~frame_sink();
    frame_sink(const frame_sink &) = delete;
    frame_sink &operator=(const frame_sink &) = delete;

    // Throws tool_error when the frame cannot be written.
    void write(const cv::Mat &frame);
    // Ends the video and waits for ffmpeg; throws when it failed.
    void finish();

    bool is_folder() const { return pipe_ == nullptr; }

  private:
    std::string path_;
    std::string temporary_;
    cv::Size size_;
    int type_;
    int written_ = 0;
    FILE *pipe_ = nullptr;
    pid_t pid_ = -1;
    std::string log_path_;
};

} // namespace shake
