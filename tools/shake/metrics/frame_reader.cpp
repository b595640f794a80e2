/*
 * Serves a clip as grey pictures one at a time, from a sorted list of PNG paths or from an OpenCV
 * video decoder. The constructor picks the source once, and each read then takes the next picture
 * from it. A non-empty files_ marks directory mode, which holds because list_frame_files throws
 * rather than return an empty list.
 */
#include "frame_reader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "metrics_error.h"

namespace shake {

namespace fs = std::filesystem;

std::vector<std::string> list_frame_files(const std::string &dir)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        throw metrics_error("cannot read frame directory " + dir + ": " + ec.message());
    std::vector<std::string> files;
    for (const fs::directory_entry &entry : it) {
        const std::string name = entry.path().filename().string();
        // rfind with start 0 can match only at the beginning: frame_00012.png passes,
        // old_frame_00012.png does not.
        if (name.rfind("frame_", 0) == 0 && entry.path().extension() == ".png")
            files.push_back(entry.path().string());
    }
    if (files.empty())
        throw metrics_error("no frame_*.png pictures in " + dir);
    // Zero-padded numbers sort in frame order.
    std::sort(files.begin(), files.end());
    return files;
}

frame_reader::frame_reader(const std::string &path) : path_(path)
{
    // With an error code, a missing path yields false instead of a filesystem exception, so it
    // ends in the metrics_error below.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        files_ = list_frame_files(path);
        count_ = static_cast<int>(files_.size());
        return;
    }
    if (!fs::is_regular_file(path, ec))
        throw metrics_error("no such clip or video: " + path);
    if (!video_.open(path, cv::CAP_FFMPEG))
        throw metrics_error("cannot open video " + path);
    // read never consults this figure; a video ends when decoding yields no frame.
    count_ = static_cast<int>(video_.get(cv::CAP_PROP_FRAME_COUNT));
}

bool frame_reader::read(cv::Mat &grey)
{
    if (!files_.empty()) {
        if (position_ >= static_cast<int>(files_.size()))
            return false;
        grey = cv::imread(files_[static_cast<size_t>(position_)], cv::IMREAD_GRAYSCALE);
        if (grey.empty())
            throw metrics_error("cannot read picture " + files_[static_cast<size_t>(position_)]);
        // Reached only after a successful decode, so a throw leaves position_ on the same file.
        ++position_;
        return true;
    }
    cv::Mat frame;
    if (!video_.read(frame) || frame.empty())
        return false;
    if (frame.channels() == 1)
        grey = frame;
    else
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    ++position_;
    return true;
}

} // namespace shake
