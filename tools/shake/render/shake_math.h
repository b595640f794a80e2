// Small fixed-size vector and quaternion maths of the renderer.
#pragma once

#include <cmath>

namespace shake {

struct vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// Unit quaternion w + xi + yj + zk.
struct quat {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

inline vec3 operator+(const vec3 &a, const vec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline vec3 operator-(const vec3 &a, const vec3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline vec3 operator*(double s, const vec3 &a)
{
    return {s * a.x, s * a.y, s * a.z};
}
inline double dot(const vec3 &a, const vec3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double norm(const vec3 &a)
{
    return std::sqrt(dot(a, a));
}
inline vec3 normalized(const vec3 &a)
{
    return (1.0 / norm(a)) * a;
}

inline quat operator*(const quat &a, const quat &b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
inline quat conjugate(const quat &q)
{
    return {q.w, -q.x, -q.y, -q.z};
}
inline quat normalized(const quat &q)
{
    double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// q v q*: the vector v turned by q.
inline vec3 rotate(const quat &q, const vec3 &v)
{
    // v + 2 w (u x v) + 2 u x (u x v), u the vector part.
    vec3 u{q.x, q.y, q.z};
    vec3 t{2.0 * (u.y * v.z - u.z * v.y), 2.0 * (u.z * v.x - u.x * v.z), 2.0 * (u.x * v.y - u.y * v.x)};
    vec3 c{u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x};
    return {v.x + q.w * t.x + c.x, v.y + q.w * t.y + c.y, v.z + q.w * t.z + c.z};
}

// Angle of the rotation q, radians in [0, pi].
inline double rotation_angle(const quat &q)
{
    double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    return 2.0 * std::atan2(s, std::fabs(q.w));
}

// The rotation vector of q (axis times angle, radians; the shorter way
// round), in the axes q turns from.
inline vec3 rotation_vector(const quat &q)
{
    const double sign = q.w < 0 ? -1.0 : 1.0;
    const double x = sign * q.x, y = sign * q.y, z = sign * q.z;
    const double s = std::sqrt(x * x + y * y + z * z);
    const double per_unit = s > 1e-15 ? 2.0 * std::atan2(s, sign * q.w) / s : 2.0;
    return {per_unit * x, per_unit * y, per_unit * z};
}

// 3 x 3 rotation matrix of q, row after row.
struct mat3 {
    double m[9];
};
inline mat3 to_matrix(const quat &q)
{
    double w = q.w, x = q.x, y = q.y, z = q.z;
    return {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
             1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
             1 - 2 * (x * x + y * y)}};
}

} // namespace shake
