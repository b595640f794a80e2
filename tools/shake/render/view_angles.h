// The angles a view of a clip shows, from the geometry alone: for the angles
// plot, what the library's output looks at beside the true camera, learnt
// from the delivered warps (which input pixel every output pixel reads) and
// the renderer's camera, without asking the library for its state.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "camera_geometry.h"
#include "orientation_track.h"
#include "shake_math.h"
#include "warper_model.h"

namespace shake {

// The output positions the exact figures look through: a 16 x 9 grid,
// inset so that every one maps inside the picture.
std::vector<point2> output_grid(int width, int height);

// The world rays (camera axes at the trace's start) that input frame
// `frame` shows at the output grid through the warp.
std::vector<vec3> output_rays(const camera_geometry &camera, const orientation_track &track,
                              const delivered_warp &warp, int frame);

// The rotation that best carries the rays a onto the rays b (least squares,
// Kabsch): b[i] ~ R a[i].
cv::Matx33d best_rotation(const std::vector<vec3> &a, const std::vector<vec3> &b);

// A rotation as yaw, pitch and rotate: its rotation vector about the
// gyro's z, y and x axes (radians), the axes the trace's rates turn about.
struct gyro_angles {
    bool valid = false;
    double yaw = 0, pitch = 0, rotate = 0;
};
gyro_angles angles_of(const cv::Matx33d &camera_rotation);

// For each input frame k with a warp: the rotation that best carries the
// rays of the first warped frame's output grid onto frame k's, as angles.
// Invalid where no warp was delivered (and all before the first one);
// reference is the first warped frame, -1 when there is none.
std::vector<gyro_angles> output_view_angles(const camera_geometry &camera, const orientation_track &track,
                                            const std::vector<const delivered_warp *> &warp_of,
                                            int &reference);

} // namespace shake
