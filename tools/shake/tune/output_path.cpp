/*
 * Turns a clip's viewing rays into shake figures: how far each frame's camera rotation lies off a
 * smoothed path, and how much that offset changes between frames. Both public functions reduce
 * their clip to a callback that gives the rays of one frame and pass it to measure, which obtains
 * the rotations O_k from measure_rays, smooths them and takes the mean and 95th percentile of the
 * differences. For an output the rays go through the delivered warps; for the input they come
 * straight from the grid positions.
 */
#include "output_path.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/calib3d.hpp>

#include "clip_metrics.h"
#include "exact_motion.h"

namespace shake {

namespace {


// A rotation by t has trace 1 + 2 cos t, so trace 3 gives 0 and trace 1 gives pi/2, in radians.
// Rounding can push the cosine just past 1, where acos returns NaN, hence the clamp.
double angle_of(const cv::Matx33d &r)
{
    return std::acos(std::clamp((cv::trace(r) - 1.0) / 2.0, -1.0, 1.0));
}

cv::Vec3d log_map(const cv::Matx33d &r)
{
    // Rodrigues picks its direction from the shape of its input: a matrix gives the axis times the
    // angle, a vector gives the matrix.
    cv::Vec3d v;
    cv::Rodrigues(r, v);
    return v;
}

cv::Matx33d exp_map(const cv::Vec3d &v)
{
    cv::Matx33d r;
    cv::Rodrigues(v, r);
    return r;
}

// S_k: O_k moved by the Gaussian-weighted mean of the other frames' offsets
// from it. Near the clip's ends the window shrinks to stay centred, so that
// a steady pan is its own path there too.
std::vector<cv::Matx33d> smoothed_path(const std::vector<cv::Matx33d> &o, double sigma)
{
    const int n = static_cast<int>(o.size());
    // The window is cut at three sigma, where the weight is down to exp(-4.5), about 0.011; sigma
    // 9 gives a reach of 27 frames.
    const int reach = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> weight(static_cast<size_t>(reach) + 1);
    for (int d = 0; d <= reach; ++d)
        weight[static_cast<size_t>(d)] = std::exp(-0.5 * d * d / (sigma * sigma));
    std::vector<cv::Matx33d> s(o.size());
    for (int k = 0; k < n; ++k) {
        cv::Vec3d sum(0, 0, 0);
        double total = 0;
        // With reach 27 and 100 frames, frame 5 gets half 5 and frame 98 gets half 1. The first
        // and last frame get 0, so there S_k equals O_k and the deviation is 0.
        const int half = std::min({reach, k, n - 1 - k});
        for (int j = k - half; j <= k + half; ++j) {
            const double w = weight[static_cast<size_t>(std::abs(j - k))];
            // On a steady pan the frames k - d and k + d give opposite vectors with equal weights,
            // which cancel. The frame itself has weight 1, so total cannot be 0.
            sum += w * log_map(o[static_cast<size_t>(k)].t() * o[static_cast<size_t>(j)]);
            total += w;
        }
        s[static_cast<size_t>(k)] = o[static_cast<size_t>(k)] * exp_map(sum * (1.0 / total));
    }
    return s;
}

output_shake measure(const ray_fn &rays, int count, double focal_px, double sigma)
{
    output_shake m;
    m.frames = count;
    if (count < 2)
        return m;
    // Motion and wobble as the lab's exact figures have them; O_k beside.
    std::vector<cv::Matx33d> o;
    const exact_motion exact = measure_rays(rays, count, focal_px, &o);
    std::vector<double> jitter, deviation;
    const std::vector<cv::Matx33d> s = smoothed_path(o, sigma);
    std::vector<cv::Matx33d> e(o.size());
    for (size_t k = 0; k < o.size(); ++k) {
        // n frames give n deviations but n - 1 jitters. With a focal length of 1500 px, 0.001 rad
        // counts as 1.5 px.
        e[k] = s[k].t() * o[k];
        deviation.push_back(angle_of(e[k]) * focal_px);
        if (k > 0)
            jitter.push_back(angle_of(e[k - 1].t() * e[k]) * focal_px);
    }
    m.jitter_mean_px = mean(jitter);
    m.jitter_p95_px = percentile(jitter, 95);
    m.deviation_mean_px = mean(deviation);
    m.deviation_p95_px = percentile(deviation, 95);
    m.motion_mean_px = exact.rotation_mean_px;
    m.motion_p95_px = exact.rotation_p95_px;
    m.motion_mean_deg = exact.rotation_mean_deg;
    m.motion_p95_deg = exact.rotation_p95_deg;
    m.wobble_mean_px = exact.wobble_mean_px;
    m.wobble_p95_px = exact.wobble_p95_px;
    return m;
}

} // namespace

output_shake measure_output_shake(const camera_geometry &camera, const orientation_track &track,
                                  const std::vector<const delivered_warp *> &warp_of, double path_sigma_frames)
{
    // Frames without a warp show nothing the viewer could follow: they
    // count as fallback and the path skips them.
    std::vector<int> shown;
    int fallback = 0;
    for (size_t k = 0; k < warp_of.size(); ++k) {
        const delivered_warp *w = warp_of[k];
        if (w == nullptr) {
            ++fallback;
            continue;
        }
        // A warp with both tables off still says what each output position reads, so its frame
        // counts as fallback yet stays in the path.
        if (!w->hor_info.enable && !w->ver_info.enable)
            ++fallback;
        shown.push_back(static_cast<int>(k));
    }
    // measure numbers the shown frames without gaps: if frame 2 of four has no warp, shown is {0,
    // 1, 3} and frames 1 and 3 are compared as neighbours.
    output_shake m = measure(
        [&](int i) {
            const int frame = shown[static_cast<size_t>(i)];
            return output_rays(camera, track, *warp_of[static_cast<size_t>(frame)], frame);
        },
        static_cast<int>(shown.size()), camera.lens.focal_px, path_sigma_frames);
    // Replaces the number of shown frames that measure stored with the clip's full length, which
    // fallback_frames counts against.
    m.frames = static_cast<int>(warp_of.size());
    m.fallback_frames = fallback;
    return m;
}

output_shake measure_input_shake(const camera_geometry &camera, const orientation_track &track, int frames,
                                 double path_sigma_frames)
{
    const std::vector<point2> grid = output_grid(camera.width, camera.height);
    return measure(
        [&](int k) {
            std::vector<vec3> r;
            for (const point2 &p : grid)
                r.push_back(pixel_ray_world(camera, track, k, p.x, p.y));
            return r;
        },
        frames, camera.lens.focal_px, path_sigma_frames);
}

} // namespace shake
