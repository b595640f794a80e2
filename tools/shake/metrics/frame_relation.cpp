#include "frame_relation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace shake {

namespace {

constexpr int min_matches = 15;
// Both pictures are reduced by one factor, which leaves the homography's
// linear part as it is; ORB finds enough on a 960-pixel-wide chart.
constexpr double analysis_width = 960.0;

} // namespace

frame_relation relate_frames(const cv::Mat &input, const cv::Mat &output)
{
    // The robust fits draw random samples from OpenCV's per-thread
    // generator; seeding it makes every figure repeat from run to run,
    // whichever thread measures which clip.
    cv::theRNG().state = 0x5eed;
    frame_relation r;
    const double reduce = std::min(1.0, analysis_width / std::max(input.cols, output.cols));
    cv::Mat a, b;
    cv::resize(input, a, cv::Size(), reduce, reduce, cv::INTER_AREA);
    cv::resize(output, b, cv::Size(), reduce, reduce, cv::INTER_AREA);

    cv::Ptr<cv::ORB> orb = cv::ORB::create(4000);
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    orb->detectAndCompute(a, cv::noArray(), ka, da);
    orb->detectAndCompute(b, cv::noArray(), kb, db);
    if (da.empty() || db.empty())
        return r;
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(da, db, knn, 2);
    // The ratio test drops the ambiguous matches a repeating grid gives.
    std::vector<cv::Point2f> p, q;
    for (const std::vector<cv::DMatch> &m : knn)
        if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
            p.push_back(ka[static_cast<size_t>(m[0].queryIdx)].pt);
            q.push_back(kb[static_cast<size_t>(m[0].trainIdx)].pt);
        }
    if (p.size() < static_cast<size_t>(min_matches))
        return r;
    std::vector<unsigned char> inlier;
    cv::Mat h = cv::findHomography(p, q, cv::RANSAC, 3.0, inlier);
    if (h.empty())
        return r;
    r.matches = static_cast<int>(std::count(inlier.begin(), inlier.end(), 1));
    if (r.matches < min_matches)
        return r;
    // The scale and the anisotropy come from an affine map refitted to the
    // homography's inliers by least squares: the homography's own linear
    // part trades off against its perspective terms and is noisier.
    std::vector<cv::Point2f> pi, qi;
    for (size_t i = 0; i < p.size(); ++i)
        if (inlier[i]) {
            pi.push_back(p[i]);
            qi.push_back(q[i]);
        }
    cv::Mat a2 = cv::estimateAffine2D(pi, qi, cv::noArray(), cv::LMEDS);
    if (a2.empty())
        return r;
    const cv::Matx22d linear(a2.at<double>(0, 0), a2.at<double>(0, 1), a2.at<double>(1, 0),
                             a2.at<double>(1, 1));
    cv::Mat sv;
    cv::SVD::compute(cv::Mat(linear), sv, cv::SVD::NO_UV);
    r.valid = true;
    r.scale = std::hypot(linear(0, 0), linear(1, 0));
    const double area =
        static_cast<double>(output.cols) * output.rows / (static_cast<double>(input.cols) * input.rows);
    r.crop_ratio = std::sqrt(area) / r.scale;
    r.anisotropy = sv.at<double>(1) / sv.at<double>(0);
    return r;
}

} // namespace shake
