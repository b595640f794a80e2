#include "frame_motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace shake {

namespace {

constexpr int max_features = 800;
constexpr int min_tracks = 12;
constexpr double max_back_error_px = 0.5;

// Global shift from prev to next by phase correlation on a reduced copy: it
// only seeds the tracker, so a few pixels of error are harmless.
cv::Point2d global_shift(const cv::Mat &prev, const cv::Mat &next)
{
    const double reduce = std::min(1.0, 480.0 / prev.cols);
    cv::Mat a, b;
    cv::resize(prev, a, cv::Size(), reduce, reduce, cv::INTER_AREA);
    cv::resize(next, b, cv::Size(), reduce, reduce, cv::INTER_AREA);
    a.convertTo(a, CV_64F);
    b.convertTo(b, CV_64F);
    cv::Mat window;
    cv::createHanningWindow(window, a.size(), CV_64F);
    cv::Point2d shift = cv::phaseCorrelate(a, b, window);
    return shift / reduce;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::vector<double> distances(const std::vector<cv::Point2f> &p, const std::vector<cv::Point2f> &q,
                              const cv::Mat &h)
{
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(p, mapped, h);
    std::vector<double> d(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        d[i] = std::hypot(mapped[i].x - q[i].x, mapped[i].y - q[i].y);
    return d;
}

// Tracks that survive the forward-backward check, as point pairs.
void track(const cv::Mat &prev, const cv::Mat &next, std::vector<cv::Point2f> &from,
           std::vector<cv::Point2f> &to)
{
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(prev, corners, max_features, 0.01, std::max(8, prev.cols / 80), cv::noArray(), 7);
    from.clear();
    to.clear();
    if (corners.size() < static_cast<size_t>(min_tracks))
        return;
    const cv::Point2f seed(global_shift(prev, next));
    std::vector<cv::Point2f> forward(corners.size()), back = corners;
    for (size_t i = 0; i < corners.size(); ++i)
        forward[i] = corners[i] + seed;
    const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    std::vector<unsigned char> ok_f, ok_b;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(prev, next, corners, forward, ok_f, err, cv::Size(21, 21), 3, stop,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    cv::calcOpticalFlowPyrLK(next, prev, forward, back, ok_b, err, cv::Size(21, 21), 3, stop,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    const cv::Rect2f inside(0, 0, static_cast<float>(next.cols - 1), static_cast<float>(next.rows - 1));
    for (size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2f miss = back[i] - corners[i];
        if (ok_f[i] && ok_b[i] && std::hypot(miss.x, miss.y) < max_back_error_px &&
            inside.contains(forward[i])) {
            from.push_back(corners[i]);
            to.push_back(forward[i]);
        }
    }
}

// Drops tracks far from a robust homography (mistracks, borders a
// stabiliser filled in), keeping what lies within five robust standard
// deviations or 3 px, whichever is larger: wobble of a few pixels stays in.
void drop_outliers(std::vector<cv::Point2f> &from, std::vector<cv::Point2f> &to)
{
    cv::Mat h = cv::findHomography(from, to, cv::LMEDS);
    if (h.empty())
        return;
    const std::vector<double> d = distances(from, to, h);
    const double limit = std::max(3.0, 5.0 * 1.4826 * median(d));
    std::vector<cv::Point2f> f, t;
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i] <= limit) {
            f.push_back(from[i]);
            t.push_back(to[i]);
        }
    from.swap(f);
    to.swap(t);
}

} // namespace

pair_motion measure_pair_motion(const cv::Mat &prev, const cv::Mat &next)
{
    // The robust fits draw random samples from OpenCV's per-thread
    // generator; seeding it makes every figure repeat from run to run,
    // whichever thread measures which clip.
    cv::theRNG().state = 0x5eed;
    pair_motion m;
    std::vector<cv::Point2f> from, to;
    track(prev, next, from, to);
    if (from.size() >= static_cast<size_t>(min_tracks))
        drop_outliers(from, to);
    if (from.size() < static_cast<size_t>(min_tracks))
        return m;

    // Least squares over the kept tracks, refined on the reprojection error.
    cv::Mat h = cv::findHomography(from, to, 0);
    cv::Mat s = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::LMEDS);
    if (h.empty() || s.empty())
        return m;
    const std::vector<double> d = distances(from, to, h);
    double sum = 0;
    for (double v : d)
        sum += v * v;

    const double a = s.at<double>(0, 0), b = s.at<double>(1, 0);
    const cv::Point2d c((prev.cols - 1) / 2.0, (prev.rows - 1) / 2.0);
    m.valid = true;
    m.tracks = static_cast<int>(from.size());
    m.dx = a * c.x - b * c.y + s.at<double>(0, 2) - c.x;
    m.dy = b * c.x + a * c.y + s.at<double>(1, 2) - c.y;
    m.rotation_deg = std::atan2(b, a) * 180.0 / CV_PI;
    m.scale = std::hypot(a, b);
    m.wobble_px = std::sqrt(sum / static_cast<double>(d.size()));
    return m;
}

} // namespace shake
