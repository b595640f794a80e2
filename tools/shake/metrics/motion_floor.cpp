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
    double roll = 0;
    for (int k = 0; k < frames; ++k) {
        const quat q = track.at(row_time_s(camera, k, camera.center_y));
        if (k == 0) {
            p.x_px.push_back(0);
            p.y_px.push_back(0);
        } else {
            // The turn from frame k - 1 to frame k in frame k - 1's own axes,
            // as a rotation vector. Its yaw and pitch parts are laid down on
            // the plane turned by the roll so far (the sphere rolled on the
            // plane): every step keeps its length, so a long pan at a steep
            // tilt is not stretched as on any fixed map of the sphere.
            const vec3 turn = rotation_vector(conjugate(prev) * q);
            // Turning about the camera's y axis moves the optical axis
            // towards +x; about its x axis, towards -y.
            const double dx = f * turn.y, dy = -f * turn.x;
            const double c = std::cos(roll), sn = std::sin(roll);
            p.x_px.push_back(p.x_px.back() + c * dx - sn * dy);
            p.y_px.push_back(p.y_px.back() + sn * dx + c * dy);
            // About the optical axis (+z): picture x towards picture y.
            roll += turn.z;
        }
        p.roll_rad.push_back(roll);
        prev = q;
    }
    return p;
}

namespace {

struct offset2 {
    double x, y;
};

// Equivalent px of the ray through the pre-main point `offset` px from the
// optical centre: its angle off the axis times the focal length, towards
// the point.
offset2 offset_angle_px(const lens_model &lens, double ox, double oy)
{
    const double r = std::hypot(ox, oy);
    if (r < 1e-12)
        return {0, 0};
    const double scale = lens.focal_px * lens_angle_at_radius(lens, r) / r;
    return {scale * ox, scale * oy};
}

// Where a window of the given size inside the picture can put its centre,
// seen from the optical centre (pixel-centre convention): lo..hi per axis.
struct window_reach {
    double lo_x, hi_x, lo_y, hi_y;
};
window_reach centre_reach(const camera_geometry &camera, int window_w, int window_h)
{
    auto span = [](int picture, int window, double centre, double &lo, double &hi) {
        lo = std::min(0.5 * (window - 1), 0.5 * (picture - 1)) - centre;
        hi = std::max(picture - 0.5 * (window + 1), 0.5 * (picture - 1)) - centre;
    };
    window_reach w{};
    span(camera.width, window_w, camera.center_x, w.lo_x, w.hi_x);
    span(camera.height, window_h, camera.center_y, w.lo_y, w.hi_y);
    return w;
}

// That reach in equivalent px, as points around its edge: the corners and
// the middles of the sides (for a lens table, the edge between them bends).
std::vector<offset2> reach_outline(const camera_geometry &camera, const window_reach &w)
{
    const double mx = 0.5 * (w.lo_x + w.hi_x), my = 0.5 * (w.lo_y + w.hi_y);
    std::vector<offset2> out;
    for (double x : {w.lo_x, mx, w.hi_x})
        for (double y : {w.lo_y, my, w.hi_y})
            out.push_back(offset_angle_px(camera.lens, x, y));
    return out;
}

// The tubes of frame k: the outline turned by the camera's roll so far and
// boxed per axis. The box holds every place the turned window can reach,
// so the floor stays a lower bound; a roll of theta widens an axis by at
// most the other axis's reach times |sin theta|.
void add_tube(const std::vector<offset2> &outline, double roll, double px, double py, std::vector<double> lo[2],
              std::vector<double> hi[2])
{
    const double c = std::cos(roll), s = std::sin(roll);
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const offset2 &o : outline) {
        const double x = c * o.x - s * o.y, y = s * o.x + c * o.y;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    lo[0].push_back(px + x0);
    hi[0].push_back(px + x1);
    lo[1].push_back(py + y0);
    hi[1].push_back(py + y1);
}

// The reach inside the picture from every point of its outline: per side
// the innermost of its points (the lens bends the sides), as a box
// around the optical axis in equivalent px.
struct reach_box {
    double x0, x1, y0, y1;
};
reach_box inner_box(const std::vector<offset2> &outline)
{
    // Outline order: x in {lo, mid, hi}, y in {lo, mid, hi}, x major.
    reach_box b{-INFINITY, INFINITY, -INFINITY, INFINITY};
    for (int i = 0; i < 3; ++i) {
        b.x0 = std::max(b.x0, outline[static_cast<size_t>(i)].x);
        b.x1 = std::min(b.x1, outline[static_cast<size_t>(6 + i)].x);
        b.y0 = std::max(b.y0, outline[static_cast<size_t>(3 * i)].y);
        b.y1 = std::min(b.y1, outline[static_cast<size_t>(3 * i + 2)].y);
    }
    return b;
}

// The largest axis-parallel box inside the reach box turned by roll about
// the optical axis: around the turned centre, half sizes a cos - b |sin| and
// b cos - a |sin| (each corner of that box turned back lands inside).
// Empty (a point) where the roll leaves none.
void add_true_tube(const reach_box &b, double roll, double px, double py, std::vector<double> lo[2],
                   std::vector<double> hi[2])
{
    const double c = std::cos(roll), s = std::sin(roll);
    const double cx = 0.5 * (b.x0 + b.x1), cy = 0.5 * (b.y0 + b.y1);
    const double a = 0.5 * (b.x1 - b.x0), h = 0.5 * (b.y1 - b.y0);
    const double tx = c * cx - s * cy, ty = s * cx + c * cy;
    const double ax = std::max(0.0, a * c - h * std::fabs(s));
    const double ay = std::max(0.0, h * c - a * std::fabs(s));
    lo[0].push_back(px + tx - ax);
    hi[0].push_back(px + tx + ax);
    lo[1].push_back(py + ty - ay);
    hi[1].push_back(py + ty + ay);
}

double lazy_motion(const tube_path &x, const tube_path &y, int pairs)
{
    double sum = 0;
    for (size_t k = 1; k < x.path.size(); ++k)
        sum += std::hypot(x.path[k] - x.path[k - 1], y.path[k] - y.path[k - 1]);
    return pairs > 0 ? sum / pairs : 0.0;
}

} // namespace

motion_floor floor_at_window(const camera_geometry &camera, const camera_path &path, int window_w, int window_h)
{
    motion_floor m;
    const size_t n = path.x_px.size();
    m.pairs = std::max(0, static_cast<int>(n) - 1);
    m.travel_x_px = std::max(0.0, 0.5 * (camera.width - window_w));
    m.travel_y_px = std::max(0.0, 0.5 * (camera.height - window_h));
    const std::vector<offset2> outline = reach_outline(camera, centre_reach(camera, window_w, window_h));
    const reach_box inner = inner_box(outline);
    std::vector<double> lo[2], hi[2], true_lo[2], true_hi[2];
    for (size_t k = 0; k < n; ++k) {
        const double roll = k < path.roll_rad.size() ? path.roll_rad[k] : 0.0;
        m.roll_max_rad = std::max(m.roll_max_rad, std::fabs(roll));
        add_tube(outline, roll, path.x_px[k], path.y_px[k], lo, hi);
        add_true_tube(inner, roll, path.x_px[k], path.y_px[k], true_lo, true_hi);
    }
    const tube_path x = least_variation_path(lo[0], hi[0]);
    const tube_path y = least_variation_path(lo[1], hi[1]);
    m.tv_x_px = x.total_variation;
    m.tv_y_px = y.total_variation;
    m.floor_px = mean_motion_floor(m.tv_x_px, m.tv_y_px, m.pairs);
    m.lazy_motion_px = lazy_motion(x, y, m.pairs);
    const tube_path tx = least_variation_path(true_lo[0], true_hi[0]);
    const tube_path ty = least_variation_path(true_lo[1], true_hi[1]);
    m.true_reach_px = mean_motion_floor(tx.total_variation, ty.total_variation, m.pairs);
    m.true_reach_reachable_px = lazy_motion(tx, ty, m.pairs);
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
