#include "camera_geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tool_error.h"

namespace shake {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;

// The library keeps the focal length in single precision; so does the
// camera, so that both see the same picture scale.
double focal_length_px(const eis_setup_info &s)
{
    double f = s.lens_focal_length;
    double fx = f / (s.vin_bin.x * s.vin_cell.x);
    double fy = f / (s.vin_bin.y * s.vin_cell.y);
    return static_cast<float>((fx + fy) * 0.5);
}

// An unset optical centre (within 1e-6 of zero) is the picture's centre, at
// a whole pixel edge.
double optical_centre(float given, int size)
{
    if (given >= -1e-6f && given <= 1e-6f)
        return static_cast<double>(static_cast<float>(size / 2));
    return given;
}

lens_model lens_of(const eis_setup_info &s, double focal_px)
{
    lens_model lens;
    lens.focal_px = focal_px;
    if ((s.lens_mode & 0xFu) != 1u)
        return lens;
    if (s.lens_radius_table == nullptr)
        throw tool_error("the lens table model needs a radius table");
    double half_fov = static_cast<double>(s.lens_fov) * 0.5;
    int count = s.lens_radius_count;
    double step_deg = count >= 2 ? static_cast<float>(half_fov / (count - 1)) : 1.0;
    if (count < 2)
        count = static_cast<int>(half_fov + 1.0);
    if (count < 2 || !(step_deg > 0.0))
        throw tool_error("the lens radius table needs at least two entries over a positive field of view");
    lens.table_step_rad = step_deg * degree;
    for (int i = 0; i < count; ++i) {
        double r = s.lens_radius_table[i];
        if (!std::isfinite(r) || (i > 0 && !(r > lens.table_radius_px.back())))
            throw tool_error("the lens radius table must increase (entry " + std::to_string(i) + ")");
        lens.table_radius_px.push_back(r);
    }
    return lens;
}

// Edge times of the rows within the frame interval, by the rule with which
// the library selects the samples of a frame for each sensor type: type 0
// takes each row at the start of its exposure (E before its readout), type 1
// at its readout, type 2 spreads the rows over the exposure before the first
// readout.
row_timing timing_of(const eis_setup_info &s, double exposure_ms)
{
    double period_ms = 1000.0 / s.vin_frame_rate;
    double vblank_ms = s.vin_vblank;
    double top_ms, bottom_ms;
    switch (s.sensor_type & 7u) {
    case 2:
        top_ms = vblank_ms - exposure_ms;
        bottom_ms = vblank_ms;
        break;
    case 0:
        top_ms = vblank_ms - exposure_ms;
        bottom_ms = exposure_ms - vblank_ms > 1e-6 ? period_ms - exposure_ms : period_ms;
        break;
    default: // type 1; other types give the library no rows at all
        top_ms = vblank_ms;
        bottom_ms = period_ms;
        break;
    }
    return {period_ms * 1e-3, top_ms * 1e-3, bottom_ms * 1e-3};
}

} // namespace

double lens_angle_at_radius(const lens_model &lens, double r)
{
    const std::vector<double> &R = lens.table_radius_px;
    if (R.empty())
        return r / lens.focal_px;
    size_t n = R.size();
    // Segment i spans R[i] .. R[i+1]; beyond the table the last segment's
    // slope goes on.
    size_t i = static_cast<size_t>(std::upper_bound(R.begin(), R.end(), r) - R.begin());
    i = std::min(std::max<size_t>(i, 1), n - 1) - 1;
    return (static_cast<double>(i) + (r - R[i]) / (R[i + 1] - R[i])) * lens.table_step_rad;
}

double lens_radius_at_angle(const lens_model &lens, double theta)
{
    const std::vector<double> &R = lens.table_radius_px;
    if (R.empty())
        return lens.focal_px * theta;
    size_t n = R.size();
    double u = theta / lens.table_step_rad;
    auto i = static_cast<size_t>(std::clamp(std::floor(u), 0.0, static_cast<double>(n - 2)));
    return R[i] + (u - static_cast<double>(i)) * (R[i + 1] - R[i]);
}

camera_geometry camera_from_setup(const eis_setup_info &s, double exposure_ms)
{
    if (s.premain.width <= 0 || s.premain.height <= 0)
        throw tool_error("the pre-main picture must have a positive size");
    if (!(s.vin_frame_rate > 0.0) || !std::isfinite(s.vin_frame_rate))
        throw tool_error("vin_frame_rate must be positive");
    camera_geometry c;
    c.width = s.premain.width;
    c.height = s.premain.height;
    double f = focal_length_px(s);
    if (!(f > 0.0) || !std::isfinite(f))
        throw tool_error("the set-up gives no positive focal length in pixels");
    c.center_x = optical_centre(s.opt_center.x, s.premain.width) - 0.5;
    c.center_y = optical_centre(s.opt_center.y, s.premain.height) - 0.5;
    c.lens = lens_of(s, f);
    c.timing = timing_of(s, exposure_ms);
    return c;
}

double row_time_s(const camera_geometry &c, int frame, double y)
{
    double share = (y + 0.5) / c.height;
    return frame * c.timing.frame_period_s + c.timing.top_edge_s +
           share * (c.timing.bottom_edge_s - c.timing.top_edge_s);
}

vec3 pixel_ray_camera(const camera_geometry &c, double x, double y)
{
    double dx = x - c.center_x, dy = y - c.center_y;
    double r = std::hypot(dx, dy);
    if (r < 1e-12)
        return {0.0, 0.0, 1.0};
    double theta = lens_angle_at_radius(c.lens, r);
    double s = std::sin(theta) / r;
    return {s * dx, s * dy, std::cos(theta)};
}

bool camera_ray_to_pixel(const camera_geometry &c, const vec3 &ray, double &x, double &y)
{
    double side = std::hypot(ray.x, ray.y);
    double theta = std::atan2(side, ray.z);
    if (theta >= 0.5 * pi)
        return false;
    if (side < 1e-15) {
        x = c.center_x;
        y = c.center_y;
        return true;
    }
    double r = lens_radius_at_angle(c.lens, theta);
    x = c.center_x + r * ray.x / side;
    y = c.center_y + r * ray.y / side;
    return true;
}

vec3 pixel_ray_world(const camera_geometry &c, const orientation_track &track, int frame, double x, double y)
{
    quat q = track.at(row_time_s(c, frame, y));
    return rotate(q, pixel_ray_camera(c, x, y));
}

bool world_ray_to_pixel(const camera_geometry &c, const orientation_track &track, int frame,
                        const vec3 &world, double &x, double &y, double margin_px)
{
    // The row a direction lands on depends on the orientation at that row's
    // time; the picture moves far less than a row per row of readout, so the
    // fixed point converges within a few steps.
    double row = c.center_y;
    bool found = false;
    for (int i = 0; i < 50; ++i) {
        quat q = track.at(row_time_s(c, frame, row));
        double px, py;
        if (!camera_ray_to_pixel(c, rotate(conjugate(q), world), px, py))
            return false;
        x = px;
        y = py;
        if (std::fabs(py - row) < 1e-9) {
            found = true;
            break;
        }
        row = py;
    }
    if (!found)
        return false;
    return x >= -0.5 - margin_px && x <= c.width - 0.5 + margin_px && y >= -0.5 - margin_px &&
           y <= c.height - 0.5 + margin_px;
}

} // namespace shake
