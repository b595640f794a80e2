// The shake a stabilised output still shows, from the geometry alone: the
// renderer's exact camera orientation for every row of every input frame,
// and the input position each output position reads through the delivered
// warp. No pictures are made.
//
// The output camera of frame k is the rotation O_k that best carries frame
// 0's output rays onto frame k's (Kabsch over the exact figures' 16 x 9
// grid). Its smoothed path S_k averages O_j over a centred Gaussian window
// (in the tangent space at O_k), so a wanted pan is part of the path:
//
// - deviation: the angle of S_k^T O_k, how far the output is off its path;
// - jitter: the angle of E_k^T E_k+1 with E_k = S_k^T O_k, the inter-frame
//   motion with the path's own motion taken out (for a still camera, the
//   inter-frame motion itself);
// - motion and wobble: the exact figures of the shake lab, per pair.
//
// Angles are given in degrees and in equivalent pixels (times the focal
// length in input pixels).
#pragma once

#include <vector>

#include "camera_geometry.h"
#include "orientation_track.h"
#include "warper_model.h"

namespace shake {

struct output_shake {
    int frames = 0;
    int fallback_frames = 0; // default window (both tables off) or no warp
    double jitter_mean_px = 0, jitter_p95_px = 0;
    double deviation_mean_px = 0, deviation_p95_px = 0;
    double motion_mean_px = 0, motion_p95_px = 0;
    double motion_mean_deg = 0, motion_p95_deg = 0;
    double wobble_mean_px = 0, wobble_p95_px = 0;
};

// warp_of[k]: the warp applied to input frame k, null where none came.
// path_sigma_frames: the Gaussian's standard deviation, in frames (> 0).
output_shake measure_output_shake(const camera_geometry &camera, const orientation_track &track,
                                  const std::vector<const delivered_warp *> &warp_of, double path_sigma_frames);

// The same for the input itself (each output position the same input position).
output_shake measure_input_shake(const camera_geometry &camera, const orientation_track &track, int frames,
                                 double path_sigma_frames);

} // namespace shake
