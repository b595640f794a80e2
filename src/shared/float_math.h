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
inline float tan_f(float x)
{
    return std::tan(x);
}
inline float atan_f(float x)
{
    return std::atan(x);
}
inline float sqrt_f(float x)
{
    return std::sqrt(x);
}
inline double exp_d(double x)
{
    return std::exp(x);
}
