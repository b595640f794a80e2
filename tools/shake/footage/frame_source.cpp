/*
 * Settles in the constructor whether the path is a PNG folder or a video, and decodes the first
 * frame there, so a bad source fails early and the frame size is known before any call to next().
 * That frame waits in first_ until next() hands it out; later calls decode one frame each. A
 * folder ends at count_, a video when its decoder delivers nothing more.
 */
#include "frame_source.h"

#include <algorithm>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "tool_error.h"

namespace shake {

namespace fs = std::filesystem;

frame_source::frame_source(const std::string &path) : path_(path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        // A folder that cannot be opened yields no entries here, so it ends in the "no PNG frames"
        // error below.
        for (const fs::directory_entry &e : fs::directory_iterator(path, ec))
            if (e.path().extension() == ".png")
                files_.push_back(e.path().string());
        // Directory order is unspecified. The sort compares text, so f10.png comes before f2.png
        // unless numbers are zero-padded.
        std::sort(files_.begin(), files_.end());
        if (files_.empty())
            throw tool_error("no PNG frames in " + quote_for_message(path));
        first_ = cv::imread(files_[0], cv::IMREAD_UNCHANGED);
        if (first_.empty() || first_.depth() != CV_8U)
            throw tool_error("cannot read frame " + quote_for_message(files_[0]) + ": not an 8-bit PNG");
        count_ = static_cast<int>(files_.size());
    } else {
        if (!fs::is_regular_file(path, ec))
            throw tool_error("cannot read " + quote_for_message(path) + ": no such file or folder");
        video_ = std::make_unique<cv::VideoCapture>(path, cv::CAP_FFMPEG);
        if (!video_->isOpened() || !video_->read(first_) || first_.empty())
            throw tool_error("cannot read " + quote_for_message(path) + ": not a video ffmpeg can decode");
        count_ = static_cast<int>(video_->get(cv::CAP_PROP_FRAME_COUNT));
        fps_ = video_->get(cv::CAP_PROP_FPS);
    }
    size_ = first_.size();
}

bool frame_source::next(cv::Mat &frame)
{
    // A non-empty first_ means nothing was returned yet. Handing it over moves position_ to 1, so
    // a folder continues with files_[1].
    if (!first_.empty()) {
        frame = first_;
        first_ = cv::Mat();
        ++position_;
        return true;
    }
    if (video_) {
        if (!video_->read(frame) || frame.empty())
            return false;
    } else {
        if (position_ >= count_)
            return false;
        const std::string &file = files_[static_cast<size_t>(position_)];
        frame = cv::imread(file, cv::IMREAD_UNCHANGED);
        if (frame.empty() || frame.size() != size_ || frame.depth() != CV_8U)
            throw tool_error("cannot read frame " + quote_for_message(file) +
                               (frame.empty() ? ": not a PNG picture" : ": not like the first frame"));
    }
    ++position_;
    return true;
}

} // namespace shake
