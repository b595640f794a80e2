#include "motion/camera_path.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "motion/motion_state.h"
#include "shared/frame_input.h"

namespace {

// A frame without rows puts no bound on the path.
constexpr double unbounded = 1.0e9;

double component(const angle_triple &t, int axis)
{
    return axis == 0 ? t.yaw : axis == 1 ? t.pitch : t.rotate;
}

double clamp_to(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

double abs_of(double v)
{
    return v < 0.0 ? -v : v;
}

void integrate_shift_only(double &angle, int16_t reading, int16_t shift, double d)
{
    angle = angle + (static_cast<double>(reading) - static_cast<double>(shift)) / d;
    if (!std::isfinite(angle))
        angle = 0.0;
}

path_frame &slot(path_state &state, uint32_t i)
{
    return state.horizon[(state.first + i) % path_horizon_capacity];
}

// The outputs a frame's tubes are taken with: where the path stands, or
// before it starts, the frame's middle row (the window at rest).
void start_output(const path_frame &f, const path_state &state, double (&output)[path_axis_count])
{
    for (int a = 0; a < path_axis_count; ++a) {
        const double middle = f.count == 0 ? 0.0 : 0.5 * (f.lowest[a] + f.highest[a]);
        output[a] = state.output_started ? state.output[a] : middle;
    }
}

} // namespace

void integrate_camera(const frame_input &frame, const motion_setup &setup, double gyro_scale,
                      const motion_samples &filtered, path_state &state)
{
    const axis_integrators &cb = setup.integrators;
    const eis_gyro_sample &shift = setup.calibration.gyro_shift;
    // The same single-precision gyro scale as the filters use.
    const double d = static_cast<float>(gyro_scale);
    for (uint16_t i = 0; i < frame.sample_count; ++i) {
        const eis_gyro_sample &s = frame.stat.samples[i];
        const angle_triple &given = filtered.sample_angles[i];
        double *c = state.camera;
        if (cb.yaw_integrator != nullptr)
            c[0] = given.yaw;
        else
            integrate_shift_only(c[0], s.gyro_z, shift.gyro_z, d);
        if (cb.pitch_integrator != nullptr)
            c[1] = given.pitch;
        else
            integrate_shift_only(c[1], s.gyro_y, shift.gyro_y, d);
        if (cb.rotate_integrator != nullptr)
            c[2] = given.rotate;
        else
            integrate_shift_only(c[2], s.gyro_x, shift.gyro_x, d);
        state.samples.sample_angles[i] = {c[0], c[1], c[2]};
    }
}

axis_interval path_tube(double cmin, double cmax, double spread, const axis_interval &r)
{
    // The middle row's correction c_mid - p in r, with c_mid where the
    // extremes of evenly spread rows put it; rows that bulge beyond an even
    // spread count with their extremes.
    const double half = 0.5 * abs_of(spread);
    axis_interval t{cmax - half - r.hi, cmin + half - r.lo};
    // The rows of this frame spread further than the window can take: the
    // middle leaves the least out on either side.
    if (t.lo > t.hi) {
        const double mid = 0.5 * (t.lo + t.hi);
        t = {mid, mid};
    }
    return t;
}

axis_interval frame_tube(const path_config &config, const path_frame &f, int axis,
                         const double (&output)[path_axis_count], bool exact)
{
    if (f.count == 0)
        return {-unbounded, unbounded};
    if (axis == 2)
        return path_tube(f.lowest[2], f.highest[2], 0.0, config.reach.roll);
    if (config.window_tube != nullptr)
        return config.window_tube(config, f, axis, output, exact);
    return path_tube(f.lowest[axis], f.highest[axis], f.spread[axis], config.reach.fixed[axis]);
}

void push_path_frame(const path_config &config, uint32_t tag, float focal_length_px, path_state &state)
{
    path_frame &f = slot(state, state.count);
    const motion_samples &m = state.samples;
    f.count = m.selected_count;
    f.tag = tag;
    f.focal_length_px = focal_length_px;
    for (int32_t i = 0; i < f.count; ++i)
        f.rows[i] = m.selected_angles[i];
    for (int a = 0; a < path_axis_count; ++a) {
        f.lowest[a] = f.highest[a] = f.spread[a] = 0.0;
        if (f.count == 0)
            continue;
        double cmin = component(f.rows[0], a);
        double cmax = cmin;
        for (int32_t i = 1; i < f.count; ++i) {
            const double v = component(f.rows[i], a);
            cmin = v < cmin ? v : cmin;
            cmax = v > cmax ? v : cmax;
        }
        f.lowest[a] = cmin;
        f.highest[a] = cmax;
        f.spread[a] = component(f.rows[f.count - 1], a) - component(f.rows[0], a);
    }
    // Without a look-ahead the frame is planned at once, its tubes taken then.
    if (config.lookahead > 0) {
        double output[path_axis_count];
        start_output(f, state, output);
        for (int a = 0; a < 2; ++a)
            f.ahead[a] = frame_tube(config, f, a, output, false);
    }
    ++state.count;
}

bool horizon_full(const path_config &config, const path_state &state)
{
    return state.count >= config.lookahead + 1;
}

double taut_string_step(double x0, const axis_interval *tubes, uint32_t n, double preferred)
{
    // The slopes of the straight lines from x0 that pass every tube so far.
    // When a tube lies wholly above (below) that funnel, the string bends
    // over the vertex that set the upper (lower) bound: its first step is
    // that bound's slope.
    double s_lo = -std::numeric_limits<double>::infinity();
    double s_hi = std::numeric_limits<double>::infinity();
    for (uint32_t j = 0; j < n; ++j) {
        const double t = static_cast<double>(j + 1);
        const double a = (tubes[j].lo - x0) / t;
        const double b = (tubes[j].hi - x0) / t;
        if (a > s_hi)
            return s_hi;
        if (b < s_lo)
            return s_lo;
        s_lo = a > s_lo ? a : s_lo;
        s_hi = b < s_hi ? b : s_hi;
    }
    return clamp_to(preferred, s_lo, s_hi);
}

const path_frame &plan_oldest_frame(const path_config &config, path_state &state,
                                    angle_triple (&corrections)[EIS_MAX_SAMPLES])
{
    axis_interval tubes[path_horizon_capacity];
    const path_frame &f = slot(state, 0);
    double output[path_axis_count];
    start_output(f, state, output);
    // Rotate first, then yaw, then pitch: the roll correction turns the
    // window and the yaw bends its top and bottom through the lens, so the
    // planned frame's tube of each axis is taken with the axes planned
    // before it (the later ones where they stand).
    for (int a : {2, 0, 1}) {
        tubes[0] = frame_tube(config, f, a, output, true);
        for (uint32_t j = 1; j < state.count; ++j) {
            const path_frame &ahead = slot(state, j);
            tubes[j] = a == 2 ? frame_tube(config, ahead, a, output, false) : ahead.ahead[a];
        }
        const axis_interval &now = tubes[0];
        const double middle = 0.5 * (now.lo + now.hi);
        // The first frame starts with the window in the middle of its reach.
        const double x0 = state.output_started ? output[a] : middle;
        const double pull = config.recentre_rate * (middle - x0);
        output[a] = x0 + taut_string_step(x0, tubes, state.count, pull);
    }
    for (int a = 0; a < path_axis_count; ++a)
        state.output[a] = output[a];
    state.output_started = true;
    for (int32_t i = 0; i < f.count; ++i)
        corrections[i] = {f.rows[i].yaw - state.output[0], f.rows[i].pitch - state.output[1],
                          f.rows[i].rotate - state.output[2]};
    return f;
}

void pop_path_frame(path_state &state)
{
    if (state.count == 0)
        return;
    state.first = (state.first + 1) % path_horizon_capacity;
    --state.count;
}
