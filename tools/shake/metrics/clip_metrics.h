// The measured figures of one clip - the shaky input, the library's output
// or a peer's output - from its pictures alone (feature tracking and
// matching, no knowledge of the warp).
//
// Pixel figures are given in input pixels: a method that shows the picture
// larger moves its pixels further for the same turn of the camera, so
// motion and wobble measured on the output are divided by the output's
// scale against the input (the median scale of its frame relations).
// Tracking runs on a copy at most 960 pixels wide; its figures are scaled
// back to the frame's own pixels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_motion.h"
#include "frame_relation.h"
#include "stability_score.h"

namespace shake {

// Input frames at a few evenly spread positions, for relating outputs to.
struct reference_frames {
    std::vector<int> index;
    std::vector<cv::Mat> grey;
    int width = 0;
    int height = 0;
    int count = 0; // frames in the input
};

reference_frames sample_reference(const std::string &input_path, int samples);

struct clip_metrics {
    std::string name;
    int frames = 0;
    int pairs = 0;                                      // consecutive pairs measured
    int pairs_failed = 0;                               // pairs with too few tracks
    double px_scale = 1;                                // output px per input px
    double motion_mean_px = 0, motion_p95_px = 0;       // frame-to-frame translation
    double rotation_mean_deg = 0, rotation_p95_deg = 0; // |frame-to-frame rotation|
    double wobble_mean_px = 0, wobble_p95_px = 0;
    double jitter_mean_px = 0, jitter_p95_px = 0; // motion with the smooth path out (path_jitter.h)
    stability stable;
    double crop_ratio = 1;           // mean over the related frames
    double distortion = 1;           // smallest anisotropy over the related frames
    int related = 0;                 // frames related to the input
    std::vector<pair_motion> motion; // per pair, in output px
};

using progress_fn = std::function<void(int done, int total)>;

// ref: the input's sample frames; null when path is the input itself (its
// crop ratio and distortion are 1 by definition). Throws metrics_error.
clip_metrics measure_clip(const std::string &name, const std::string &path, double fps,
                          const reference_frames *ref, const progress_fn &progress = {});

// Linear-interpolated percentile (0..100) of v; 0 for an empty v.
double percentile(std::vector<double> v, double pct);

// Mean of v; 0 for an empty v.
double mean(const std::vector<double> &v);

} // namespace shake
