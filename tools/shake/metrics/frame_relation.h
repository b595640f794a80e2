// How an output frame relates to the input frame it was made from, as the
// stabilisation benchmarks measure their cropping ratio and distortion
// value: ORB features matched between the two (ratio test), one homography
// fitted by RANSAC to pick the consistent matches, and an affine map refitted
// to those by least squares, whose linear part A gives
//
// - scale: sqrt(a00^2 + a10^2), output px per input px;
// - crop ratio: how much of the input picture's extent the output shows,
//   sqrt(output area / input area) / scale, so 0.8 for a centred 0.8 crop
//   shown at any size and 1 for an output that shows the whole input;
// - anisotropy: smaller over larger singular value of the linear part, 1
//   when the output is the input only moved, turned and zoomed.
#pragma once

#include <opencv2/core.hpp>

namespace shake {

struct frame_relation {
    bool valid = false;
    int matches = 0; // RANSAC inliers
    double scale = 1;
    double crop_ratio = 1;
    double anisotropy = 1;
};

// input and output: 8-bit grey frames (sizes may differ).
frame_relation relate_frames(const cv::Mat &input, const cv::Mat &output);

} // namespace shake
