#include "motion_floor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "clip_info.h"
#include "trace_csv.h"

namespace shake {

tube_path least_variation_path(const std::vector<double> &lo, const std::vector<double> &hi)
{
    if (lo.size() != hi.size())
        throw std::invalid_argument("tube bounds of unequal length");
    const size_t n = lo.size();
    tube_path out;
    if (n == 0)
        return out;
    // Forward: [a_k, b_k] is where a path may be at frame k at the least
    // cost so far. Reaching any other point of the tube costs its distance
    // from that interval more, so while the next tube overlaps the interval
    // nothing has to move; when it does not, the path moves to the near
    // edge of the next tube and pays the gap.
    std::vector<double> a(n), b(n);
    for (size_t k = 0; k < n; ++k) {
        if (!(lo[k] <= hi[k]))
            throw std::invalid_argument("empty tube at frame " + std::to_string(k));
        if (k == 0) {
            a[0] = lo[0];
            b[0] = hi[0];
        } else if (hi[k] < a[k - 1]) {
            out.total_variation += a[k - 1] - hi[k];
            a[k] = b[k] = hi[k];
        } else if (lo[k] > b[k - 1]) {
            out.total_variation += lo[k] - b[k - 1];
            a[k] = b[k] = lo[k];
        } else {
            a[k] = std::max(a[k - 1], lo[k]);
            b[k] = std::min(b[k - 1], hi[k]);
        }
    }
    // Backward: each frame takes the point of its interval nearest to where
    // the next frame is; that step costs exactly what the forward pass paid
    // there.
    out.path.resize(n);
    out.path[n - 1] = a[n - 1];
    for (size_t k = n - 1; k-- > 0;)
        out.path[k] = std::clamp(out.path[k + 1], a[k], b[k]);
    return out;
}

double mean_motion_floor(double tv_x, double tv_y, int pairs)
{
    return pairs > 0 ? std::hypot(tv_x, tv_y) / pairs : 0.0;
}

camera_path camera_axis_path(const camera_geometry &camera, const orientation_track &track, int frames)
{
    camera_path p;
    const double f = camera.lens.focal_px;
    quat prev;
    for (int k = 0; k < frames; ++k) {
        const quat q = track.at(row_time_s(camera, k, camera.center_y));
        if (k == 0) {
            p.x_px.push_back(0);
            p.y_px.push_back(0);
        } else {
            // The turn from frame k - 1 to frame k in frame k - 1's own axes,
            // as a rotation vector: summing its parts gives the path as the
            // picture sees it, without the stretch any fixed map of the
            // sphere gives a long pan at a steep tilt.
            quat r = conjugate(prev) * q;
            if (r.w < 0)
                r = {-r.w, -r.x, -r.y, -r.z};
            const double s = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
            const double per_unit = s > 1e-15 ? 2.0 * std::atan2(s, r.w) / s : 2.0;
            // Turning about the camera's y axis moves the optical axis
            // towards +x; about its x axis, towards -y.
            p.x_px.push_back(p.x_px.back() + f * per_unit * r.y);
            p.y_px.push_back(p.y_px.back() - f * per_unit * r.x);
            p.roll_rad.push_back(std::fabs(per_unit * r.z));
        }
        prev = q;
    }
    return p;
}

namespace {

// Equivalent px of the ray through a point `offset_px` from the optical
// centre along one picture axis.
double offset_angle_px(const lens_model &lens, double offset_px)
{
    return std::copysign(lens.focal_px * lens_angle_at_radius(lens, std::fabs(offset_px)), offset_px);
}

// The tube of one axis: where a window of size `window` inside a picture of
// size `picture` can put its centre, seen from the optical centre `centre`
// (pixel-centre convention).
struct tube_offsets {
    double lo = 0, hi = 0;
};
tube_offsets window_centre_offsets(const lens_model &lens, int picture, int window, double centre)
{
    const double lo = std::min(0.5 * (window - 1), 0.5 * (picture - 1)) - centre;
    const double hi = std::max(picture - 0.5 * (window + 1), 0.5 * (picture - 1)) - centre;
    return {offset_angle_px(lens, lo), offset_angle_px(lens, hi)};
}

tube_path lazy_axis(const std::vector<double> &camera, const tube_offsets &t)
{
    std::vector<double> lo(camera.size()), hi(camera.size());
    for (size_t k = 0; k < camera.size(); ++k) {
        lo[k] = camera[k] + t.lo;
        hi[k] = camera[k] + t.hi;
    }
    return least_variation_path(lo, hi);
}

} // namespace

motion_floor floor_at_window(const camera_geometry &camera, const camera_path &path, int window_w, int window_h)
{
    motion_floor m;
    m.pairs = std::max(0, static_cast<int>(path.x_px.size()) - 1);
    m.travel_x_px = std::max(0.0, 0.5 * (camera.width - window_w));
    m.travel_y_px = std::max(0.0, 0.5 * (camera.height - window_h));
    const tube_path x = lazy_axis(path.x_px, window_centre_offsets(camera.lens, camera.width, window_w, camera.center_x));
    const tube_path y =
        lazy_axis(path.y_px, window_centre_offsets(camera.lens, camera.height, window_h, camera.center_y));
    m.tv_x_px = x.total_variation;
    m.tv_y_px = y.total_variation;
    m.floor_px = mean_motion_floor(m.tv_x_px, m.tv_y_px, m.pairs);
    double sum = 0;
    for (size_t k = 1; k < x.path.size(); ++k)
        sum += std::hypot(x.path[k] - x.path[k - 1], y.path[k] - y.path[k - 1]);
    m.lazy_motion_px = m.pairs > 0 ? sum / m.pairs : 0.0;
    double roll = 0;
    for (double r : path.roll_rad)
        roll += r;
    m.roll_slack_px = path.roll_rad.empty() ? 0.0 : roll / static_cast<double>(path.roll_rad.size()) *
                                                      std::hypot(m.travel_x_px, m.travel_y_px);
    return m;
}

clip_floor clip_motion_floor(const std::string &clip_dir)
{
    const clip_info info = read_clip_info(clip_dir);
    const orientation_track track(read_trace_file(info.trace_path));
    const camera_geometry &camera = info.camera;
    clip_floor out;
    out.crop = std::sqrt(static_cast<double>(info.eis_output_width) * info.eis_output_height /
                         (static_cast<double>(camera.width) * camera.height));
    out.floor = floor_at_window(camera, camera_axis_path(camera, track, info.frames), info.eis_output_width,
                                info.eis_output_height);
    return out;
}

} // namespace shake
