/*
 * Finds corners in each frame and follows them into the next, keeping those that survive a check
 * in both directions. Frames are read one after another on the calling thread, while each
 * neighbouring pair is tracked in its own asynchronous task. Results are collected from the front
 * of a queue, so the pairs come out in frame order whichever task finishes first.
 */
#include "feature_tracks.h"

#include <algorithm>
#include <deque>
#include <future>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "progress_bar.h"

namespace shake {

namespace {

// At most 8 x 6 x 8 = 384 corners per frame.
constexpr int grid_cols = 8, grid_rows = 6, per_cell = 8;

cv::Mat grey(const cv::Mat &frame)
{
    // The returned image shares its pixels with the input here; callers that keep it must copy it.
    if (frame.channels() == 1)
        return frame;
    cv::Mat g;
    cv::cvtColor(frame, g, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return g;
}

// Corners per cell, so that every part of the picture, and every row band
// of the rolling shutter, has its share.
std::vector<cv::Point2f> spread_corners(const cv::Mat &img)
{
    std::vector<cv::Point2f> all;
    int border = std::max(8, img.cols / 64);
    for (int r = 0; r < grid_rows; ++r)
        for (int c = 0; c < grid_cols; ++c) {
            // Multiplying before dividing makes each cell end exactly where its neighbour begins,
            // so rounding leaves no gaps.
            int x0 = border + (img.cols - 2 * border) * c / grid_cols;
            int x1 = border + (img.cols - 2 * border) * (c + 1) / grid_cols;
            int y0 = border + (img.rows - 2 * border) * r / grid_rows;
            int y1 = border + (img.rows - 2 * border) * (r + 1) / grid_rows;
            std::vector<cv::Point2f> pts;
            // Corners come back in cell coordinates and are shifted to the full picture below.
            cv::goodFeaturesToTrack(img(cv::Rect(x0, y0, x1 - x0, y1 - y0)), pts, per_cell, 0.01,
                                    std::max(6.0, (x1 - x0) / 6.0), cv::noArray(), 5);
            for (cv::Point2f &p : pts)
                all.emplace_back(p.x + x0, p.y + y0);
        }
    if (!all.empty())
        cv::cornerSubPix(img, all, cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01));
    return all;
}

} // namespace

pair_tracks track_pair(const cv::Mat &first_frame, const cv::Mat &second_frame, int frame)
{
    pair_tracks t;
    t.frame = frame;
    cv::Mat first = grey(first_frame), second = grey(second_frame);
    std::vector<cv::Point2f> a = spread_corners(first);
    if (a.empty())
        return t;
    std::vector<cv::Point2f> b, back;
    std::vector<uint8_t> ok, ok_back;
    std::vector<float> err;
    const cv::Size window(21, 21);
    const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 40, 0.005);
    cv::calcOpticalFlowPyrLK(first, second, a, b, ok, err, window, 4, stop);
    // The backward pass starts its search from the original corners, so back must be filled before
    // the call with the initial-flow flag.
    back = a;
    cv::calcOpticalFlowPyrLK(second, first, b, back, ok_back, err, window, 4, stop,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    for (size_t i = 0; i < a.size(); ++i) {
        cv::Point2f d = back[i] - a[i];
        bool inside = b[i].x >= 2 && b[i].y >= 2 && b[i].x <= second.cols - 3 && b[i].y <= second.rows - 3;
        // The bound 0.09 is 0.3 px squared, which saves a square root.
        if (ok[i] && ok_back[i] && inside && d.dot(d) < 0.09f) {
            t.a.push_back(a[i]);
            t.b.push_back(b[i]);
        }
    }
    return t;
}

std::vector<pair_tracks> track_clip(frame_source &source, int max_frames, int threads, const char *program,
                                    tracking_stats &stats)
{
    int total = source.count();
    if (max_frames > 0 && (total <= 0 || total > max_frames))
        total = max_frames;
    // hardware_concurrency may return 0 when the count is unknown.
    int workers = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    progress_bar bar(program, "tracking", std::max(total, 1));
    std::vector<pair_tracks> pairs;
    std::deque<std::future<pair_tracks>> pending;
    // Waits for the oldest tasks until only keep remain, which bounds the frames held in memory.
    // The bar counts frames, one more than pairs.
    auto collect = [&](size_t keep) {
        while (pending.size() > keep) {
            pairs.push_back(pending.front().get());
            pending.pop_front();
            bar.update(static_cast<int>(pairs.size()) + 1);
        }
    };
    cv::Mat previous, frame;
    int read = 0;
    while ((max_frames <= 0 || read < max_frames) && source.next(frame)) {
        // The clone gives running tasks their own pixels, so reading the next frame into the same
        // buffer cannot change them.
        cv::Mat g = grey(frame).clone();
        // read is still the index of the current frame, so read - 1 names the first frame of the
        // pair.
        if (!previous.empty())
            pending.push_back(std::async(std::launch::async, track_pair, previous, g, read - 1));
        previous = g;
        ++read;
        collect(static_cast<size_t>(workers));
    }
    collect(0);
    bar.done();
    stats.frames = read;
    size_t n = 0;
    for (const pair_tracks &p : pairs)
        n += p.a.size();
    stats.mean_tracks = pairs.empty() ? 0.0 : static_cast<double>(n) / pairs.size();
    return pairs;
}

} // namespace shake
