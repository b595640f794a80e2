#include "scene_view.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "tool_error.h"
#include "test_chart.h"

namespace shake {

namespace {

constexpr double pi = 3.14159265358979323846;

// Row times that matter for the coverage of the scene: each frame's first,
// middle and last row.
std::vector<double> sample_times(const camera_geometry &camera, int frames)
{
    std::vector<double> t;
    for (int k = 0; k < frames; ++k)
        for (double y : {0.0, 0.5 * (camera.height - 1), camera.height - 1.0})
            t.push_back(row_time_s(camera, k, y));
    return t;
}

} // namespace

double scene_half_fov(const cv::Mat &picture, double focal_px)
{
    return std::atan(0.5 * std::min(picture.cols, picture.rows) / focal_px);
}

double scene_focal_for(const cv::Mat &picture, double half_fov_rad)
{
    return 0.5 * std::min(picture.cols, picture.rows) / std::tan(half_fov_rad);
}

bool scene_position(const scene_view &scene, const vec3 &world, double &u, double &v)
{
    vec3 s = rotate(conjugate(scene.reference), world);
    if (s.z <= 1e-9)
        return false;
    u = 0.5 * scene.picture.cols - 0.5 + scene.focal_px * s.x / s.z;
    v = 0.5 * scene.picture.rows - 0.5 + scene.focal_px * s.y / s.z;
    return true;
}

cv::Mat read_scene_picture(const std::string &path)
{
    cv::Mat picture;
    if (std::filesystem::is_regular_file(path))
        picture = cv::imread(path, cv::IMREAD_COLOR);
    if (picture.empty())
        throw tool_error(
            "cannot read scene picture " + quote_for_message(path) +
            (std::filesystem::exists(path) ? ": not a PNG or JPEG picture" : ": no such file"));
    return picture;
}

// The scene faces the camera's orientation half-way through the clip, and
// covers the widest field the sensor sees plus the largest turn away from
// that orientation, with a margin.
scene_view scene_for_clip(const cv::Mat &picture, const camera_geometry &camera,
                          const orientation_track &track, int frames)
{
    std::vector<double> times = sample_times(camera, frames);
    scene_view scene;
    scene.reference = track.at(0.5 * (times.front() + times.back()));
    double excursion = 0.0;
    for (double t : times)
        excursion = std::max(excursion, rotation_angle(conjugate(scene.reference) * track.at(t)));
    double corner = 0.0;
    for (double x : {-0.5, camera.width - 0.5})
        for (double y : {-0.5, camera.height - 0.5})
            corner = std::max(corner, std::hypot(x - camera.center_x, y - camera.center_y));
    double field = lens_angle_at_radius(camera.lens, corner);
    scene.wanted_half_fov_rad = field + excursion + 3.0 * pi / 180.0;
    double half_fov = std::min(scene.wanted_half_fov_rad, 75.0 * pi / 180.0);

    if (picture.empty()) {
        // Chart pixels a little larger than the sensor's near the centre, so
        // that its finest lines do not alias; at most 6000 pixels across.
        double focal = 0.75 * camera.lens.focal_px;
        focal = std::min(focal, 3000.0 / std::tan(half_fov));
        int side = static_cast<int>(std::ceil(2.0 * focal * std::tan(half_fov)));
        scene.picture = make_test_chart({side, side, 48});
        scene.focal_px = focal;
        return scene;
    }
    scene.picture = picture;
    scene.focal_px = scene_focal_for(picture, half_fov);
    return scene;
}

} // namespace shake
