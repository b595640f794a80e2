// The first look: how far the camera turns from each frame to the next as
// the frames show it, and which axis order and which time offset make the
// gyro's rates say the same.
#pragma once

#include <array>
#include <vector>

#include "calibration_model.h"
#include "feature_tracks.h"
#include "gyro_path.h"

namespace shake {

// The turn from frame k's middle row to frame k + 1's, in gyro axes
// (radians), fitted to the pair's tracks (rotation only, outliers dropped).
struct video_turn {
    int frame = 0;
    bool valid = false;
    int tracks = 0;
    double start_ms = 0.0; // time of frame k's middle row
    std::array<double, 3> turn{0.0, 0.0, 0.0};
    double residual_px = 0.0; // RMS of the tracks about the turn
};

std::vector<video_turn> video_turns(const std::vector<pair_tracks> &pairs, const fit_camera &camera,
                                    double focal_px, double readout_ms);

// Every signed permutation of the three axes, the identity first: 24 proper
// rotations and 24 mirror images (a gyro wired with one axis reversed).
std::vector<std::array<int, 3>> signed_axis_orders();

struct coarse_result {
    std::array<int, 3> axes{1, 2, 3};
    double offset_ms = 0.0;
    double scale = 1.0;     // least-squares factor from the gyro's turn to the video's
    double explained = 0.0; // share of the video's turning the aligned gyro explains
    std::array<int, 3> runner_up{1, 2, 3}; // the best other axis order
    double runner_up_explained = 0.0;
    bool at_edge = false; // the best offset lies at the end of the range searched
    // Other offsets (best order) that explain nearly as much: local best
    // fits at least 2 ms from better ones, whose unexplained share is at most
    // twice the best's plus half a percent (motion that repeats).
    std::vector<double> other_offsets_ms;
    double video_rms_px = 0.0; // RMS turn per frame in pixels at the focal length
    double gyro_rms_px = 0.0;
};

// Searches offsets in [-max_offset_ms, max_offset_ms] in steps of 0.25 ms,
// for each of the 48 axis orders, then refines the best offset by a
// parabola through its neighbours.
coarse_result coarse_alignment(const std::vector<video_turn> &turns, const gyro_path &raw, const fit_camera &camera,
                               double focal_px, double max_offset_ms);

// The gyro's turn over [from_ms, to_ms] of the sample clock (raw axes).
std::array<double, 3> gyro_turn(const gyro_path &raw, double from_ms, double to_ms);

} // namespace shake
