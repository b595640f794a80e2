// Features followed from every frame of a clip into the next: the
// observations the calibration fits.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_source.h"

namespace shake {

// Corners of frame `frame` (a) and where they are in frame + 1 (b), pixel
// centres, both in pre-main pixels.
struct pair_tracks {
    int frame = 0;
    std::vector<cv::Point2f> a, b;
    // The sensor rows the features were exposed on, when a and b are not
    // (tracks mapped onto another lens); empty: their y.
    std::vector<float> row_a, row_b;
    double exposed_row_a(size_t i) const { return row_a.empty() ? a[i].y : row_a[i]; }
    double exposed_row_b(size_t i) const { return row_b.empty() ? b[i].y : row_b[i]; }
};

struct tracking_stats {
    int frames = 0;
    double mean_tracks = 0.0; // per pair
};

// Shi-Tomasi corners spread over a grid of cells, followed by pyramidal
// Lucas-Kanade and kept only when following back lands within 0.3 px of the
// start. Frames are decoded in order, pairs tracked on `threads` threads;
// at most `max_frames` frames are read (0: all). Progress on standard
// error.
std::vector<pair_tracks> track_clip(frame_source &source, int max_frames, int threads, const char *program,
                                    tracking_stats &stats);

// Tracks of one pair of grey frames (exposed for the tests).
pair_tracks track_pair(const cv::Mat &first, const cv::Mat &second, int frame);

} // namespace shake
