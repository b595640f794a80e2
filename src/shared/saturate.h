// Float-to-integer conversion that stays defined for any input: values from
// a diverged motion estimate or a hostile record can be NaN or far outside
// the target range, where a plain conversion is undefined behaviour.
#pragma once

#include <cmath>
#include <limits>

// Truncation toward zero into T; NaN gives 0, values beyond the range give
// its nearest end.
template <typename T> T saturating_trunc(double v)
{
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(v))
        return 0;
    if (v <= lo)
        return std::numeric_limits<T>::min();
    if (v >= hi)
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}
