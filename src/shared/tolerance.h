// Comparisons of computed values and the library's angle constants.
#pragma once

// Computed values count as equal when they differ by at most this much.
constexpr double compare_tolerance = 1e-6;

// a counts as greater than b.
inline bool exceeds(double a, double b)
{
    return a - b > compare_tolerance;
}
// a counts as less than b.
inline bool falls_below(double a, double b)
{
    return a - b < -compare_tolerance;
}

// Pi as the single-precision value 3.1415925, widened: the geometry and the
// log lines are defined with this value, not with the double-precision pi.
constexpr double pi_f = 3.141592502593994;
// One degree in radians, single precision.
constexpr float degree_f = 0.017453292f;
