// Motion between two consecutive frames of a clip, from tracked features.
//
// Features (Shi-Tomasi corners) of the earlier frame are tracked into the
// later one with pyramidal Lucas-Kanade, started from the global shift that
// phase correlation finds (a fine chart grid otherwise lets a track lock onto
// the neighbouring grid line), and kept only when tracking back lands within
// half a pixel of the start. Two models are fitted to the kept tracks:
//
// - a similarity (rotation, uniform scale, translation), robustly (least
//   median of squares, then refined): its rotation and the translation of
//   the picture centre are the frame-to-frame motion a viewer sees;
// - one homography for the whole picture: a rigid camera turning about its
//   centre moves a distant scene by a homography, so whatever the tracks do
//   beyond it is the picture bending from one frame to the next - the
//   rolling-shutter wobble. Its measure is the RMS distance of the tracks
//   from that homography.
#pragma once

#include <opencv2/core.hpp>

namespace shake {

struct pair_motion {
    bool valid = false; // enough tracks survived to fit both models
    int tracks = 0;     // tracks used for the fits
    double dx = 0;      // translation of the picture centre, px
    double dy = 0;
    double rotation_deg = 0; // about the picture centre
    double scale = 1;
    double wobble_px = 0; // RMS residual of the tracks against one homography
};

// prev and next: 8-bit grey frames of one size.
pair_motion measure_pair_motion(const cv::Mat &prev, const cv::Mat &next);

} // namespace shake
