// The orientation a gyro trace integrates to, as a function of the sample
// clock, in a form the fit can differentiate: rates linear between samples
// (held beyond the ends), each sample interval's turn taken as one rotation
// vector, which leaves an error far below a thousandth of a pixel for
// shake at a kilohertz.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "trace_csv.h"

namespace shake {

// q = (w, x, y, z), Hamilton product.
template <typename T> void quat_multiply(const T a[4], const T b[4], T out[4])
{
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
}

template <typename T> void quat_from_vector(const T v[3], T q[4])
{
    using std::cos;
    using std::sin;
    using std::sqrt;
    T a2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (a2 < T(1e-24)) {
        q[0] = T(1.0);
        q[1] = T(0.5) * v[0];
        q[2] = T(0.5) * v[1];
        q[3] = T(0.5) * v[2];
        return;
    }
    T a = sqrt(a2);
    T s = sin(T(0.5) * a) / a;
    q[0] = cos(T(0.5) * a);
    q[1] = s * v[0];
    q[2] = s * v[1];
    q[3] = s * v[2];
}

template <typename T> void vector_from_quat(const T q[4], T v[3])
{
    using std::atan2;
    using std::sqrt;
    T s2 = q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    T w = q[0];
    T sign = w < T(0.0) ? T(-1.0) : T(1.0);
    if (s2 < T(1e-24)) {
        for (int i = 0; i < 3; ++i)
            v[i] = T(2.0) * sign * q[i + 1];
        return;
    }
    T s = sqrt(s2);
    T k = T(2.0) * atan2(s, sign * w) / s * sign;
    for (int i = 0; i < 3; ++i)
        v[i] = k * q[i + 1];
}

// v turned by the rotation vector r.
template <typename T> void rotate_by_vector(const T r[3], const T v[3], T out[3])
{
    T q[4];
    quat_from_vector(r, q);
    // v + 2 w (u x v) + 2 u x (u x v)
    T u[3] = {q[1], q[2], q[3]};
    T t[3] = {T(2.0) * (u[1] * v[2] - u[2] * v[1]), T(2.0) * (u[2] * v[0] - u[0] * v[2]),
              T(2.0) * (u[0] * v[1] - u[1] * v[0])};
    out[0] = v[0] + q[0] * t[0] + (u[1] * t[2] - u[2] * t[1]);
    out[1] = v[1] + q[0] * t[1] + (u[2] * t[0] - u[0] * t[2]);
    out[2] = v[2] + q[0] * t[2] + (u[0] * t[1] - u[1] * t[0]);
}

class gyro_path {
  public:
    // Stamps relative to the trace's first sample.
    explicit gyro_path(const gyro_trace &trace)
    {
        size_t n = trace.time_s.size();
        t_.resize(n);
        w_.resize(n);
        q_.resize(n);
        integral_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            t_[i] = trace.time_s[i] - trace.time_s[0];
            w_[i] = {trace.gx[i], trace.gy[i], trace.gz[i]};
        }
        q_[0] = {1.0, 0.0, 0.0, 0.0};
        integral_[0] = {0.0, 0.0, 0.0};
        for (size_t i = 0; i + 1 < n; ++i) {
            double dt = t_[i + 1] - t_[i], v[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = 0.5 * (w_[i][k] + w_[i + 1][k]) * dt;
                integral_[i + 1][k] = integral_[i][k] + v[k];
            }
            double d[4];
            quat_from_vector(v, d);
            quat_multiply(q_[i].data(), d, q_[i + 1].data());
        }
    }

    double duration() const { return t_.back(); }

    // Orientation (gyro axes, relative to the first sample) at stamp u.
    template <typename T> void orientation(const T &u, T q[4]) const
    {
        const double us = scalar(u);
        size_t i = segment(us);
        T v[3];
        size_t knot = i;
        if (us > t_.back()) {
            knot = t_.size() - 1; // the last rate holds from the last knot
            T h = u - T(t_.back());
            for (int k = 0; k < 3; ++k)
                v[k] = T(w_.back()[k]) * h;
        } else {
            // Before the first stamp the first rate holds (slope 0).
            double dt = t_[i + 1] - t_[i];
            T h = u - T(t_[i]);
            for (int k = 0; k < 3; ++k) {
                double slope = us < t_.front() ? 0.0 : (w_[i + 1][k] - w_[i][k]) / dt;
                v[k] = T(w_[i][k]) * h + T(0.5 * slope) * h * h;
            }
        }
        T d[4], base[4];
        for (int k = 0; k < 4; ++k)
            base[k] = T(q_[knot][static_cast<size_t>(k)]);
        quat_from_vector(v, d);
        quat_multiply(base, d, q);
    }

    // Integral of the rates from stamp 0 to u, per axis (for the coarse
    // search, which treats rotations as small and additive).
    std::array<double, 3> integral(double u) const
    {
        size_t i = segment(u);
        double h = u - t_[i];
        double dt = t_[i + 1] - t_[i];
        std::array<double, 3> out;
        for (int k = 0; k < 3; ++k) {
            if (u > t_.back())
                out[k] = integral_.back()[k] + w_.back()[k] * (u - t_.back());
            else if (u < 0.0)
                out[k] = w_.front()[k] * u;
            else
                out[k] = integral_[i][k] + w_[i][k] * h + 0.5 * (w_[i + 1][k] - w_[i][k]) / dt * h * h;
        }
        return out;
    }

    std::array<double, 3> rate(double u) const
    {
        size_t i = segment(u);
        double a = std::clamp((u - t_[i]) / (t_[i + 1] - t_[i]), 0.0, 1.0);
        return {w_[i][0] + a * (w_[i + 1][0] - w_[i][0]), w_[i][1] + a * (w_[i + 1][1] - w_[i][1]),
                w_[i][2] + a * (w_[i + 1][2] - w_[i][2])};
    }

  private:
    static double scalar(double v) { return v; }
    template <typename J> static double scalar(const J &v) { return v.a; }

    size_t segment(double u) const
    {
        if (u <= t_.front())
            return 0;
        if (u >= t_.back())
            return t_.size() - 2;
        return static_cast<size_t>(std::upper_bound(t_.begin(), t_.end(), u) - t_.begin()) - 1;
    }

    std::vector<double> t_;
    std::vector<std::array<double, 3>> w_;
    std::vector<std::array<double, 4>> q_;
    std::vector<std::array<double, 3>> integral_;
};

} // namespace shake
