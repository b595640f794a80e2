// The floor: the least residual motion that any output window which stays
// inside the picture could show on a clip at a given crop, even one chosen
// knowing the whole clip in advance. No stabiliser that keeps its window in
// the picture, causal or not, can leave less; the gap between a set-up's
// figure and the floor is what following the camera late costs.
//
// Model (in the lab's equivalent pixels: an angle times the focal length in
// input pixels, which is how far the picture centre moves for a turn of
// that size):
//
// - p_k: where the camera's optical axis points in frame k, at the time the
//   frame's middle row is exposed, from the renderer's exact orientation:
//   the sum of every earlier pair's turn about the camera's own axes;
// - the output's view direction q_k may be anywhere a window of the crop's
//   size can put its centre: p_k plus the angle of the window centre's
//   offset from the optical centre, at most the window's travel inside the
//   picture on each side, per axis (the whole travel: the library keeps
//   part of it for the lens and rolling-shutter warp, which only raises the
//   real figure), turned by the camera's roll and boxed per axis;
// - per axis, the least total variation of any q inside that tube is the
//   lazy path's: stay still until the tube forces a move, then move just as
//   far as it forces (least_variation_path);
// - the mean per-pair motion |(dx_k, dy_k)| of any path is at least
//   sqrt(TVx^2 + TVy^2) / pairs (Minkowski: the sum of the vectors
//   (|dx_k|, |dy_k|) is no longer than the sum of their lengths), and a
//   pair's own roll only adds to its rotation.
//
// docs/tuning.md ("The floor") gives the argument and its approximations.
#pragma once

#include <string>
#include <vector>

#include "camera_geometry.h"
#include "orientation_track.h"

namespace shake {

// The least total variation sum |q_k+1 - q_k| over the paths with
// lo_k <= q_k <= hi_k, and one path that reaches it. Throws
// std::invalid_argument for unequal lengths or an empty tube (lo_k > hi_k).
struct tube_path {
    double total_variation = 0;
    std::vector<double> path;
};
tube_path least_variation_path(const std::vector<double> &lo, const std::vector<double> &hi);

// The lower bound on the mean per-pair motion length of a 2-D path whose
// axes have the total variations tv_x and tv_y over `pairs` pairs (0 for no
// pair).
double mean_motion_floor(double tv_x, double tv_y, int pairs);

// Where the optical axis points in frames 0..frames-1, equivalent px: each
// pair's turn about the camera's own y and x axes, laid down on a plane
// that turns with the camera's roll (roll_rad: the roll since frame 0, per
// frame), summed from 0.
struct camera_path {
    std::vector<double> x_px, y_px;
    std::vector<double> roll_rad; // empty: no roll
};
camera_path camera_axis_path(const camera_geometry &camera, const orientation_track &track, int frames);

struct motion_floor {
    int pairs = 0;
    double travel_x_px = 0, travel_y_px = 0; // (picture - window) / 2, input px
    double tv_x_px = 0, tv_y_px = 0;         // the lazy paths' total variations
    double floor_px = 0;                     // mean per pair: the lower bound
    double lazy_motion_px = 0;               // mean per pair of the two lazy paths together: reachable
    double roll_max_rad = 0;                 // the largest roll since frame 0, which widens the tubes
    // The same bound with the window's true reach: the window's centre
    // inside the picture (through the lens: the innermost reach of each
    // side), turned by the roll and held to the largest box inside the
    // turned reach instead of the smallest around it, so every path inside
    // these tubes keeps the window in the picture. What a per-axis path
    // controller is held to; at least the floor.
    double true_reach_px = 0;
    double true_reach_reachable_px = 0; // the lazy paths in those tubes together
};

// The floor of a window of window_w x window_h input pixels over the
// camera's path (camera: its picture size, optical centre and lens). A
// window as large as the picture has no travel: its floor is the camera's
// own motion.
motion_floor floor_at_window(const camera_geometry &camera, const camera_path &path, int window_w, int window_h);

// The floor of a rendered clip (CLIP/clip.json and the trace it names) at
// the crop of its set-up (eis_output), over its frames. Throws
// tool_error for an unreadable clip.json or trace.
struct clip_floor {
    double crop = 0; // sqrt(window area / picture area)
    motion_floor floor;
};
clip_floor clip_motion_floor(const std::string &clip_dir);

} // namespace shake
