// The lens from a printed checkerboard's corners: the same odd polynomial
// about a fitted optical centre as the target-free fit (lens_fit.h), its
// table and error bars made the same way; only the observations differ.
//
// Each view has its own pose (rotation and position of the board in the
// camera's axes at the frame's middle row) and, because the rows of a frame
// are exposed one after another while the camera turns, its own turn per
// row and that turn's change: a row y rows below the middle one sees the
// board turned by (w + w' y) y. The readout itself need not be known, only
// the turn per row enters. Without the change (steady turning over the
// readout) the shake's accelerations, which a trace played back and forth
// does not cancel, pulled the optical centre 1 to 1.4 px sideways.
#pragma once

#include <vector>

#include "board_corners.h"
#include "board_scene.h"
#include "lens_fit.h"

namespace shake {

struct board_fit_start {
    int width = 0, height = 0;             // the picture, pixels
    double center_x = 0.0, center_y = 0.0; // pixel-centre convention
    double focal_px = 0.0;                 // the start: an equidistant lens of this focal length
};

struct board_fit_result {
    lens_fit_result lens; // observations: corners; groups: views
    // The largest turn from the frame's top row to its bottom row of any
    // view (the rolling shutter the fit took out), degrees.
    double largest_turn_deg = 0.0;
    double mean_distance = 0.0; // board units, camera to the board's first corner
    int views = 0;
};

// Robust (Huber at 1 px) least squares by Ceres on the corners' positions;
// error bars the cluster-robust covariance over views. Needs at least 3
// views.
board_fit_result fit_board_lens(const std::vector<board_view> &views, const board_spec &board,
                                const board_fit_start &start);

} // namespace shake
