// The lens fit's curve, r(t) = a1 t + a3 t^3 + ... + a11 t^11 (lens_fit.h),
// and its slope, for any number type: the fits take their derivatives
// through it, whatever observations they fit.
#pragma once

namespace shake::lens_curve {

constexpr int terms = 6;

template <typename T> T radius_at(const T *a, const T &t)
{
    const T t2 = t * t;
    T sum = a[terms - 1];
    for (int k = terms - 2; k >= 0; --k)
        sum = sum * t2 + a[k];
    return sum * t;
}

template <typename T> T slope_at(const T *a, const T &t)
{
    const T t2 = t * t;
    T sum = T(2 * terms - 1) * a[terms - 1];
    for (int k = terms - 2; k >= 0; --k)
        sum = sum * t2 + T(2 * k + 1) * a[k];
    return sum;
}

} // namespace shake::lens_curve
