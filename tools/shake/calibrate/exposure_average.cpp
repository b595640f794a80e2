/*
 * Averages gyro rates over the exposure by differencing gyro_path's integral at both ends of a
 * window around each stamp.
 */
#include "exposure_average.h"

#include "gyro_path.h"

namespace shake {

gyro_trace exposure_averaged(const gyro_trace &trace, double blur_ms)
{
    // The negated test also catches a NaN blur; gyro_path needs two samples to form a segment.
    if (!(blur_ms > 0.0) || trace.time_s.size() < 2)
        return trace;
    const gyro_path path(trace);
    const double half = 0.5e-3 * blur_ms;
    gyro_trace out = trace;
    const double t0 = trace.time_s.front();
    for (size_t i = 0; i < trace.time_s.size(); ++i) {
        const double u = trace.time_s[i] - t0;
        const std::array<double, 3> a = path.integral(u - half), b = path.integral(u + half);
        out.gx[i] = (b[0] - a[0]) / (2.0 * half);
        out.gy[i] = (b[1] - a[1]) / (2.0 * half);
        out.gz[i] = (b[2] - a[2]) / (2.0 * half);
    }
    return out;
}

} // namespace shake
