/*
 * Works out how the view in a stabilised clip turns, by sending a fixed grid of output pixels back
 * through each frame's warp to world rays and fitting one rotation to them. output_view_angles
 * compares each warped frame with the first warped one, and angles_of turns the fitted rotation
 * into yaw, pitch and rotate. The grids all have the same count and order, so rays pair up by
 * index.
 */
#include "view_angles.h"

#include <algorithm>
#include <cmath>

namespace shake {

namespace {

constexpr int grid_cols = 16;
constexpr int grid_rows = 9;

} // namespace

std::vector<point2> output_grid(int width, int height)
{
    std::vector<point2> grid;
    // Positions run from 5 to 95 percent of each side: a width of 1921 gives x from 96 to 1824.
    for (int j = 0; j < grid_rows; ++j)
        for (int i = 0; i < grid_cols; ++i)
            grid.push_back({(0.05 + 0.9 * i / (grid_cols - 1)) * (width - 1),
                            (0.05 + 0.9 * j / (grid_rows - 1)) * (height - 1)});
    return grid;
}

std::vector<vec3> output_rays(const camera_geometry &camera, const orientation_track &track,
                              const delivered_warp &warp, int frame)
{
    std::vector<vec3> rays;
    for (const point2 &p :
         output_grid(static_cast<int>(warp.output_width), static_cast<int>(warp.output_height))) {
        const point2 in = output_to_input(warp, p);
        rays.push_back(pixel_ray_world(camera, track, frame, in.x, in.y));
    }
    return rays;
}

cv::Matx33d best_rotation(const std::vector<vec3> &a, const std::vector<vec3> &b)
{
    cv::Matx33d h = cv::Matx33d::zeros();
    // The loop runs over a's length, so b must hold at least as many rays.
    for (size_t i = 0; i < a.size(); ++i)
        h += cv::Vec3d(a[i].x, a[i].y, a[i].z) * cv::Vec3d(b[i].x, b[i].y, b[i].z).t();
    cv::Mat w, u, vt;
    cv::SVD::compute(cv::Mat(h), w, u, vt);
    cv::Matx33d U(u), V(cv::Mat(vt.t()));
    // When V U^T is a reflection (determinant -1), the direction of the smallest singular value is
    // flipped to get a proper rotation.
    const double d = cv::determinant(V * U.t()) < 0 ? -1.0 : 1.0;
    return V * cv::Matx33d(1, 0, 0, 0, 1, 0, 0, 0, d) * U.t();
}

gyro_angles angles_of(const cv::Matx33d &r)
{
    // Rotation vector in camera axes: the angle from the trace, the axis
    // from the antisymmetric part (the angles here stay well below pi).
    const double angle = std::acos(std::clamp((cv::trace(r) - 1.0) / 2.0, -1.0, 1.0));
    const cv::Vec3d skew(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
    const double s = std::sin(angle);
    // skew is 2 sin(angle) times the axis, so this scales it to angle times the axis. Near zero
    // the factor tends to 1/2, which avoids 0 / 0.
    const cv::Vec3d v = s > 1e-12 ? skew * (angle / (2.0 * s)) : skew * 0.5;
    // camera_rate's axes back to the gyro's: camera (gy, -gz, -gx).
    gyro_angles g;
    g.valid = true;
    g.pitch = v[0];
    g.yaw = -v[1];
    g.rotate = -v[2];
    return g;
}

std::vector<gyro_angles> output_view_angles(const camera_geometry &camera, const orientation_track &track,
                                            const std::vector<const delivered_warp *> &warp_of,
                                            int &reference)
{
    std::vector<gyro_angles> angles(warp_of.size());
    reference = -1;
    std::vector<vec3> first;
    for (size_t k = 0; k < warp_of.size(); ++k) {
        if (warp_of[k] == nullptr)
            continue;
        const std::vector<vec3> rays = output_rays(camera, track, *warp_of[k], static_cast<int>(k));
        if (reference < 0) {
            reference = static_cast<int>(k);
            first = rays;
        }
        // The reference frame is fitted to itself, so its angles are zero up to rounding. Skipped
        // frames keep valid = false.
        angles[k] = angles_of(best_rotation(first, rays));
    }
    return angles;
}

} // namespace shake
