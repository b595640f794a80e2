// The scene of a rendered clip: a picture taken to be infinitely far away,
// seen as a pinhole view by a camera held at a reference orientation. Pure
// rotation of the rendering camera is then exact: what a pixel sees depends
// only on its ray's direction.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "camera_geometry.h"
#include "orientation_track.h"

#include "shake_math.h"

namespace shake {

struct scene_view {
    cv::Mat picture;   // 8-bit, one or three channels
    double focal_px;   // pinhole focal length, scene pixels
    quat reference;    // scene camera to world
    uint8_t fill = 96; // value seen by rays that miss the picture
    // Half field the clip's rays need around the reference (see
    // scene_for_clip); more than the picture covers when the camera turns far.
    double wanted_half_fov_rad = 0.0;
};

// Half the field of view, radians, that a picture of this size covers in
// its shorter direction at focal length f.
double scene_half_fov(const cv::Mat &picture, double focal_px);

// Focal length at which the picture's shorter direction covers half_fov.
double scene_focal_for(const cv::Mat &picture, double half_fov_rad);

// Scene position (pixel-centre convention) of a world direction; false for
// a direction at or behind the scene camera's image plane.
bool scene_position(const scene_view &scene, const vec3 &world, double &u, double &v);

// A scene picture from a PNG or JPEG file, as 8-bit colour. Throws
// tool_error naming the file when it is missing or cannot be decoded.
cv::Mat read_scene_picture(const std::string &path);

// The scene of a clip of `frames` input frames: the picture given, or the
// generated test chart when it is empty. It faces the camera's orientation half-way through the
// clip and covers the widest field the sensor sees plus the largest turn
// away from that orientation, with a margin, up to 75 degrees off its axis.
scene_view scene_for_clip(const cv::Mat &picture, const camera_geometry &camera,
                          const orientation_track &track, int frames);

} // namespace shake
