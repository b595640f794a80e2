// The camera model the calibration fits: where a feature seen on row y of
// frame k is seen in frame k + 1, given the gyro's trace and the values
// being calibrated.
//
// Values (the fit's parameter blocks):
//   offset_ms    camera time of a gyro sample minus its stamp
//   readout_ms   the set-up's readout of a frame (frame period - vin_vblank)
//   focal_px     focal length in pixels (equidistant lens)
//   rotation     small turn of the gyro's axes against the sensor's, a
//                rotation vector (radians), after the axis order
//   scale        factor on the gyro's rates
//   drift_ppm    how much the camera's clock gains on the gyro's
//
// The rows of a frame are exposed at the times the library assumes for its
// sensor type (the renderer exposes them so): frame k starts at k times the
// frame period after the trace's first stamp.
#pragma once

#include <cmath>

#include "gyro_path.h"

namespace shake {

struct fit_camera {
    int width = 0, height = 0;
    double center_x = 0.0, center_y = 0.0; // pixel-centre convention
    double period_ms = 0.0;
    double exposure_ms = 0.0;
    int sensor_type = 0;
};

// Times of the picture's top and bottom edge within the frame interval, ms,
// for a readout (the library's rule per sensor type; vblank = period -
// readout). Sensor type 0 is taken in its rule for an exposure longer than
// the blanking throughout, the rows spanning the readout from vblank -
// exposure, so that the fit sees no jump where the library's rule changes;
// the reading for an exposure within the blanking (the rows spanning
// readout + exposure) gives the same row times and is chosen afterwards
// (set_up_reading).
template <typename T> void row_edges_ms(const fit_camera &c, const T &readout_ms, T &top, T &bottom)
{
    T vblank = T(c.period_ms) - readout_ms;
    T e = T(c.exposure_ms);
    switch (c.sensor_type) {
    case 2:
        top = vblank - e;
        bottom = vblank;
        break;
    case 0:
        top = vblank - e;
        bottom = T(c.period_ms) - e;
        break;
    default:
        top = vblank;
        bottom = T(c.period_ms);
        break;
    }
}

// For sensor type 0: whether the exposure ends within the blanking, which
// decides how the rows' times follow from the readout.
inline bool exposure_within_blanking(double exposure_ms, double vblank_ms)
{
    return exposure_ms - vblank_ms <= 1e-6;
}

// The set-up's blanking and offset for a fitted row span and offset (in the
// terms of row_edges_ms). For sensor type 0 both readings may describe the
// same rows: `within` prefers the one with the exposure within the blanking.
struct set_up_timing {
    double vblank_ms, offset_ms;
};
inline set_up_timing set_up_reading(const fit_camera &c, double span_ms, double offset_ms, bool within)
{
    double longer = c.period_ms - span_ms;
    if (c.sensor_type != 0)
        return {longer, offset_ms};
    bool longer_ok = !exposure_within_blanking(c.exposure_ms, longer) && longer >= 0.0;
    double inside = c.period_ms + c.exposure_ms - span_ms;
    bool inside_ok = exposure_within_blanking(c.exposure_ms, inside) && inside <= c.period_ms;
    // Same row times: the top edge moves by the exposure, and so does the offset.
    if (inside_ok && (within || !longer_ok))
        return {inside, offset_ms + c.exposure_ms};
    return {longer, offset_ms};
}

template <typename T> T row_time_ms(const fit_camera &c, int frame, double y, const T &top, const T &bottom)
{
    return T(frame * c.period_ms) + top + T((y + 0.5) / c.height) * (bottom - top);
}

// Gyro axes (x rotate, y pitch, z yaw) to camera axes (x right, y down, z
// forward): the camera turns at (gy, -gz, -gx).
template <typename T> void gyro_to_camera(const T g[3], T c[3])
{
    c[0] = g[1];
    c[1] = -g[2];
    c[2] = -g[0];
}

template <typename T> void pixel_ray(const fit_camera &c, const T &focal, double x, double y, T ray[3])
{
    using std::cos;
    using std::sin;
    using std::sqrt;
    double dx = x - c.center_x, dy = y - c.center_y;
    double r = std::sqrt(dx * dx + dy * dy);
    if (r < 1e-9) {
        ray[0] = T(0.0);
        ray[1] = T(0.0);
        ray[2] = T(1.0);
        return;
    }
    T theta = T(r) / focal;
    T s = sin(theta) / T(r);
    ray[0] = s * T(dx);
    ray[1] = s * T(dy);
    ray[2] = cos(theta);
}

template <typename T> void ray_pixel(const fit_camera &c, const T &focal, const T ray[3], T &x, T &y)
{
    using std::atan2;
    using std::sqrt;
    T side = sqrt(ray[0] * ray[0] + ray[1] * ray[1] + T(1e-30));
    T r = focal * atan2(side, ray[2]);
    x = T(c.center_x) + r * ray[0] / side;
    y = T(c.center_y) + r * ray[1] / side;
}

// The camera's turn (camera axes) between the path's stamps ua and ub, s:
// the gyro's turn, scaled and turned by its alignment.
template <typename T>
void camera_turn_between(const gyro_path &path, const T &ua, const T &ub, const T *rotation, const T *scale,
                         T v[3])
{
    T qa[4], qb[4];
    path.orientation(ua, qa);
    path.orientation(ub, qb);
    T qa_inverse[4] = {qa[0], -qa[1], -qa[2], -qa[3]};
    T turn[4];
    quat_multiply(qa_inverse, qb, turn);
    T g[3], gs[3], ga[3];
    vector_from_quat(turn, g);
    for (int k = 0; k < 3; ++k)
        gs[k] = scale[0] * g[k];
    rotate_by_vector(rotation, gs, ga);
    gyro_to_camera(ga, v);
}

// One feature seen at (xa, ya) in frame `frame` and at (xb, yb) in the next,
// exposed on sensor rows row_a and row_b.
struct track_residual {
    const gyro_path *path;
    const fit_camera *camera;
    int frame;
    double xa, ya, xb, yb;
    double row_a, row_b;

    template <typename T>
    bool operator()(const T *offset_ms, const T *readout_ms, const T *focal_px, const T *rotation,
                    const T *scale, const T *drift_ppm, T *residual) const
    {
        T top, bottom;
        row_edges_ms(*camera, readout_ms[0], top, bottom);
        T stretch = T(1.0) + drift_ppm[0] * T(1e-6);
        T ua = (row_time_ms(*camera, frame, row_a, top, bottom) - offset_ms[0]) * T(1e-3) / stretch;
        T ub = (row_time_ms(*camera, frame + 1, row_b, top, bottom) - offset_ms[0]) * T(1e-3) / stretch;
        T v[3];
        camera_turn_between(*path, ua, ub, rotation, scale, v);
        // The world ray of a is seen in frame b turned back by the camera's turn.
        T back[3] = {-v[0], -v[1], -v[2]};
        T ray_a[3], ray_b[3];
        pixel_ray(*camera, focal_px[0], xa, ya, ray_a);
        rotate_by_vector(back, ray_a, ray_b);
        T x, y;
        ray_pixel(*camera, focal_px[0], ray_b, x, y);
        residual[0] = x - T(xb);
        residual[1] = y - T(yb);
        return true;
    }
};

} // namespace shake
