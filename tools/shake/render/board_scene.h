// A printed checkerboard in the rendered world: the conventional target a
// lens is calibrated against, so that the target-free fit can be compared
// with it on the same lens. The board is a plane in front of the scene,
// its centre on the axis of the camera's orientation half-way through the
// clip, held turned 30 degrees about its diagonal; the camera only turns,
// so the board lands in the frames exactly as its picture painted onto the
// scene (through the plane's own perspective) does.
#pragma once

#include <string>

#include "camera_geometry.h"
#include "scene_view.h"
#include "shake_math.h"

namespace shake {

// COLSxROWS:SIZE: squares across and down as printed (a 10x7 board has 9 x 6
// inner corners), each SIZE units (mm, say) wide.
struct board_spec {
    int cols = 0, rows = 0;
    double square = 0.0;
    bool given() const { return cols > 0; }
    int corners_across() const { return cols - 1; }
    int corners_down() const { return rows - 1; }
};

// Throws tool_error with one line naming what is wrong: 3 to 64 squares each
// way, a size above 0 and at most 10000.
board_spec parse_board_spec(const std::string &text);
std::string board_text(const board_spec &board);

// The board's plane in the scene camera's axes, its centre one unit ahead
// on the axis: its axes across and down u and v, its normal n, its square
// in those units.
struct board_plane {
    vec3 u, v, n;
    double square = 0.0;
};
board_plane board_plane_for(const camera_geometry &camera, const board_spec &board);
// The point (qx, qy) squares from the board's first square corner, in the
// scene camera's axes; inner corner (i, j) is (i + 1, j + 1).
vec3 board_point_scene(const board_plane &plane, const board_spec &board, double qx, double qy);

// Where the painted board sits: its square in scene pixels where it crosses
// the axis, and its centre's distance from the camera in the board's units.
struct board_placement {
    double square_scene_px = 0.0;
    double distance = 0.0;
};

// Paints the board, a one-square white margin around it, onto the scene
// about its axis, each scene pixel area-sampled on the board's plane so
// that no corner aliases. Its width is about 60 % of the picture's width as the camera
// sees it at the scene's orientation (less when its height would not
// leave room to move in the picture's height).
board_placement paint_board(scene_view &scene, const camera_geometry &camera, const board_spec &board);

} // namespace shake
