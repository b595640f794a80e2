// Synthetic gyro traces of known motion for the tuning tests.
#pragma once

#include <cmath>

#include "trace_csv.h"

namespace tune_fixture {

// 1000 Hz samples over `seconds`: shake of a few hertz on every axis, and
// a yaw pan that ramps up to pan_rad_s over the first 0.2 s.
inline gyro_trace shaky_trace(double seconds, double pan_rad_s)
{
    gyro_trace t;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= static_cast<int>(seconds * 1000); ++i) {
        const double s = i / 1000.0;
        t.time_s.push_back(s);
        t.gx.push_back(0.10 * std::sin(2 * pi * 3.1 * s) + 0.05 * std::sin(2 * pi * 6.7 * s + 1));
        t.gy.push_back(0.25 * std::sin(2 * pi * 2.3 * s + 2) + 0.10 * std::sin(2 * pi * 5.3 * s));
        t.gz.push_back(0.30 * std::sin(2 * pi * 1.9 * s + 0.5) + 0.10 * std::sin(2 * pi * 4.1 * s) +
                       pan_rad_s * std::min(1.0, s / 0.2));
    }
    return t;
}

// The same shake without the pan, and a yaw swing of swing_rad_s that
// reverses every second, as a bounced trace does.
inline gyro_trace swinging_trace(double seconds, double swing_rad_s)
{
    gyro_trace t = shaky_trace(seconds, 0.0);
    for (size_t i = 0; i < t.gz.size(); ++i)
        t.gz[i] += static_cast<int>(t.time_s[i]) % 2 == 0 ? swing_rad_s : -swing_rad_s;
    return t;
}

} // namespace tune_fixture
