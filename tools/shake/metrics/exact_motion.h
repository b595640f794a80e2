// Exact figures for pictures whose making is known: the renderer's camera
// (which world direction every input pixel of every frame sees, rolling
// shutter included) and, for the library's output, the delivered warp
// (which input pixel every output pixel reads). No feature matching.
//
// For a grid of output positions, the world rays they show in frame k and in
// frame k + 1 are compared:
//
// - residual rotation: the rotation that best carries frame k's rays onto
//   frame k + 1's (least squares, Kabsch) - what the viewer sees the
//   camera still turning, pan, tilt and roll together; its equivalent px is
//   the angle times the lens's focal length in input pixels (how far the
//   picture centre moves for a pan or tilt of that size);
// - wobble: the RMS angle between frame k + 1's rays and frame k's rays
//   turned by that rotation, in the same equivalent px - the picture
//   bending between frames, which no single rotation explains.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shake_math.h"
#include "view_angles.h"
#include "warper_model.h"

namespace shake {

// output_grid and best_rotation: view_angles.h.

// How the rays b of one frame relate to the rays a of the frame before:
// the best rotation, its angle, and the RMS angle between b and the turned
// a (the wobble).
struct ray_relation {
    cv::Matx33d rotation;
    double angle_rad = 0;
    double wobble_rad = 0;
};
ray_relation relate_rays(const std::vector<vec3> &a, const std::vector<vec3> &b);

struct exact_motion {
    int pairs = 0;
    double rotation_mean_deg = 0, rotation_p95_deg = 0;
    double rotation_mean_px = 0, rotation_p95_px = 0;
    double wobble_mean_px = 0, wobble_p95_px = 0;
    std::vector<double> rotation_deg; // per pair
};

// frame -> output grid position -> world ray, for the frames 0..count-1.
using ray_fn = std::function<std::vector<vec3>(int)>;

// The figures of the frames the rays show; from_first, when given, gets each
// frame's rotation from frame 0 (best_rotation of frame 0's rays onto its).
exact_motion measure_rays(const ray_fn &rays, int count, double focal_px,
                          std::vector<cv::Matx33d> *from_first = nullptr);

// Exact figures of CLIP/input (each output position is the same input
// position) and of CLIP/library (through CLIP/warps.bin). Both read
// CLIP/clip.json and the trace it names. Throw on unreadable files.
exact_motion exact_input_motion(const std::string &clip_dir);
exact_motion exact_library_motion(const std::string &clip_dir);

} // namespace shake
