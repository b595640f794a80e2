// The single-precision functions the geometry is defined with, and the one
// double-precision exponential. Every stage calls these, so the library's
// numeric results depend on one place only.
#pragma once

#include <cmath>

inline float sin_f(float x)
{
    return std::sin(x);
}
inline float cos_f(float x)
{
    return std::cos(x);
}
// Tangent and arc tangent are taken in double and rounded once to float,
// which gives the correctly rounded single-precision value. The C library's
// tanf and atanf are an ulp off for about 2% of arguments, and not the same
// ones on x86-64 and aarch64 (glibc 2.36: 0.3% of tanf and 0.1% of atanf
// results differ over 12.6 million floats up to 4 in magnitude), which moved
// warp table values by 1/16 pixel between the two. Rounded from double, the
// two agreed on every one of those arguments.
inline float tan_f(float x)
{
    return static_cast<float>(std::tan(static_cast<double>(x)));
}
inline float atan_f(float x)
{
    return static_cast<float>(std::atan(static_cast<double>(x)));
}
inline float sqrt_f(float x)
{
    return std::sqrt(x);
}
inline double exp_d(double x)
{
    return std::exp(x);
}
