#include "orientation_track.h"

#include <algorithm>
#include <cmath>

#include "tool_error.h"

namespace shake {

namespace {

// Longest integration step. The rates are linear within a step, so the
// fourth-order error per step is of the order of (|w| h)^5, negligible.
constexpr double max_step_s = 50e-6;

// dq/dt = q (0, w) / 2 for an angular velocity w in camera axes.
quat derivative(const quat &q, const vec3 &w)
{
    quat dq = q * quat{0.0, w.x, w.y, w.z};
    return {0.5 * dq.w, 0.5 * dq.x, 0.5 * dq.y, 0.5 * dq.z};
}

quat add_scaled(const quat &q, double h, const quat &d)
{
    return {q.w + h * d.w, q.x + h * d.x, q.y + h * d.y, q.z + h * d.z};
}

} // namespace

vec3 camera_rate(double gx, double gy, double gz)
{
    // Pitch (gy) turns about the picture's x axis, yaw (gz) about its upward
    // axis (-y), rotate (gx) about the backward axis (-z): see the header.
    return {gy, -gz, -gx};
}

orientation_track::orientation_track(const gyro_trace &trace)
{
    size_t n = trace.time_s.size();
    if (n < 2)
        throw tool_error("the trace needs at least two samples");
    time_.resize(n);
    rate_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        time_[i] = trace.time_s[i] - trace.time_s[0];
        rate_[i] = camera_rate(trace.gx[i], trace.gy[i], trace.gz[i]);
    }
    knot_.resize(n);
    knot_[0] = quat{};
    for (size_t i = 1; i < n; ++i)
        knot_[i] = integrate(knot_[i - 1], time_[i - 1], time_[i]);
}

vec3 orientation_track::rate_at(double t) const
{
    if (t <= time_.front())
        return rate_.front();
    if (t >= time_.back())
        return rate_.back();
    size_t i = static_cast<size_t>(std::upper_bound(time_.begin(), time_.end(), t) - time_.begin()) - 1;
    double a = (t - time_[i]) / (time_[i + 1] - time_[i]);
    return rate_[i] + a * (rate_[i + 1] - rate_[i]);
}

quat orientation_track::integrate(quat q, double from, double to) const
{
    double span = to - from;
    if (span == 0.0)
        return q;
    int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(span) / max_step_s)));
    double h = span / steps;
    for (int s = 0; s < steps; ++s) {
        double t = from + s * h;
        vec3 w0 = rate_at(t), w1 = rate_at(t + 0.5 * h), w2 = rate_at(t + h);
        quat k1 = derivative(q, w0);
        quat k2 = derivative(add_scaled(q, 0.5 * h, k1), w1);
        quat k3 = derivative(add_scaled(q, 0.5 * h, k2), w1);
        quat k4 = derivative(add_scaled(q, h, k3), w2);
        q = {q.w + h / 6.0 * (k1.w + 2 * k2.w + 2 * k3.w + k4.w),
             q.x + h / 6.0 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x),
             q.y + h / 6.0 * (k1.y + 2 * k2.y + 2 * k3.y + k4.y),
             q.z + h / 6.0 * (k1.z + 2 * k2.z + 2 * k3.z + k4.z)};
        q = normalized(q);
    }
    return q;
}

quat orientation_track::at(double t) const
{
    if (t <= time_.front())
        return integrate(knot_.front(), time_.front(), t);
    size_t i = static_cast<size_t>(std::upper_bound(time_.begin(), time_.end(), t) - time_.begin()) - 1;
    return integrate(knot_[i], time_[i], t);
}

} // namespace shake
