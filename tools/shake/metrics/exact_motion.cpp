/*
 * Turns known camera geometry into motion figures by comparing the world rays of neighbouring
 * frames. Both entry points load the clip's camera and orientation trace and wrap them in a
 * function from frame number to rays. measure_rays walks that function frame by frame, passes each
 * neighbouring pair to relate_rays and condenses the angles into means and 95th percentiles. Rays
 * are matched by index, so every frame must list its grid points in the same order.
 */
#include "exact_motion.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/core.hpp>

#include "camera_geometry.h"
#include "clip_info.h"
#include "clip_metrics.h"
#include "metrics_error.h"
#include "orientation_track.h"
#include "trace_csv.h"
#include "warp_dump.h"
#include "warper_model.h"

namespace shake {

namespace {

constexpr double rad_to_deg = 180.0 / CV_PI;

} // namespace

namespace {

// The atan2 form stays accurate for the tiny angles expected here, where acos of a dot product
// near 1 loses digits, and it needs no unit vectors.
double angle_between(const vec3 &a, const cv::Vec3d &b)
{
    const cv::Vec3d av(a.x, a.y, a.z);
    return std::atan2(cv::norm(av.cross(b)), av.dot(b));
}

} // namespace

ray_relation relate_rays(const std::vector<vec3> &a, const std::vector<vec3> &b)
{
    ray_relation out;
    out.rotation = best_rotation(a, b);
    // A rotation's trace is 1 + 2 cos(angle): 3 gives angle 0, 1 gives 90 degrees. Rounding can
    // push the cosine just past 1, where acos would return NaN, hence the clamp.
    out.angle_rad = std::acos(std::clamp((cv::trace(out.rotation) - 1.0) / 2.0, -1.0, 1.0));
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double e = angle_between(b[i], out.rotation * cv::Vec3d(a[i].x, a[i].y, a[i].z));
        sum += e * e;
    }
    out.wobble_rad = a.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.size()));
    return out;
}

namespace {

struct clip_camera {
    clip_info info;
    gyro_trace trace;
};

} // namespace

// Frame 0 is fetched whatever count is, so rays(0) must be valid. A count of 1 gives no pairs, and
// from_first then holds just the identity.
exact_motion measure_rays(const ray_fn &rays, int count, double focal_px, std::vector<cv::Matx33d> *from_first)
{
    exact_motion m;
    std::vector<double> wobble, turn_px;
    const std::vector<vec3> first = rays(0);
    std::vector<vec3> prev = first;
    if (from_first != nullptr)
        from_first->assign(1, cv::Matx33d::eye());
    for (int k = 1; k < count; ++k) {
        std::vector<vec3> next = rays(k);
        const ray_relation r = relate_rays(prev, next);
        // Fitted straight against frame 0 instead of chaining the pair rotations, so errors do not
        // add up along the clip.
        if (from_first != nullptr)
            from_first->push_back(best_rotation(first, next));
        m.rotation_deg.push_back(r.angle_rad * rad_to_deg);
        // Small-angle equivalent: 0.002 rad at a focal length of 1000 px counts as 2 px.
        turn_px.push_back(r.angle_rad * focal_px);
        wobble.push_back(r.wobble_rad * focal_px);
        prev.swap(next);
    }
    m.pairs = static_cast<int>(m.rotation_deg.size());
    m.rotation_mean_deg = mean(m.rotation_deg);
    m.rotation_p95_deg = percentile(m.rotation_deg, 95);
    m.rotation_mean_px = mean(turn_px);
    m.rotation_p95_px = percentile(turn_px, 95);
    m.wobble_mean_px = mean(wobble);
    m.wobble_p95_px = percentile(wobble, 95);
    return m;
}

exact_motion exact_input_motion(const std::string &clip_dir)
{
    const clip_info info = read_clip_info(clip_dir);
    const orientation_track track(read_trace_file(info.trace_path));
    const camera_geometry &camera = info.camera;
    const std::vector<point2> grid = output_grid(camera.width, camera.height);
    // The lambda borrows the locals by reference, which holds because measure_rays finishes
    // calling it before returning.
    return measure_rays(
        [&](int k) {
            std::vector<vec3> r;
            for (const point2 &p : grid)
                r.push_back(pixel_ray_world(camera, track, k, p.x, p.y));
            return r;
        },
        info.frames, camera.lens.focal_px);
}

exact_motion exact_library_motion(const std::string &clip_dir)
{
    const clip_info info = read_clip_info(clip_dir);
    const orientation_track track(read_trace_file(info.trace_path));
    const camera_geometry &camera = info.camera;
    const std::vector<delivered_warp> warps = read_warp_dump(clip_dir + "/warps.bin");
    // measure_rays asks for frame 0 at once, which would index an empty vector.
    if (warps.empty())
        throw metrics_error(clip_dir + "/warps.bin holds no warps");
    return measure_rays(
        [&](int k) {
            // k counts warps, not input frames: a warp with tag 5 is traced with the camera pose
            // of frame 4, and tag 0 falls back to k.
            const delivered_warp &w = warps[static_cast<size_t>(k)];
            // The warp of statistics record tag reads input frame tag - 1.
            return output_rays(camera, track, w, w.tag > 0 ? static_cast<int>(w.tag) - 1 : k);
        },
        static_cast<int>(warps.size()), camera.lens.focal_px);
}

} // namespace shake
