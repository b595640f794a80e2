/*
 * Turns a recorded trace into evenly spaced gyro samples. Each output time is looked up between
 * its two neighbouring stamps, and the interpolated rates are then scaled to integer counts.
 */
#include "gyro_trace.h"

#include <algorithm>
#include <cmath>

gyro_trace load_gyro_trace(const std::string &path)
{
    return read_trace_file(path);
}

namespace {

// At 16.4 counts per degree per second, 1 rad/s is 939.65 and gives 940. The clamp precedes the
// cast because converting an out-of-range double is undefined.
int16_t to_counts(double rad_s, double lsb)
{
    double counts = std::round(rad_s * 180.0 / M_PI * lsb);
    return static_cast<int16_t>(std::clamp(counts, -32768.0, 32767.0));
}

// Needs ascending, non-empty stamps. upper_bound gives the first stamp later than t, so the
// divisor stays above zero even when stamps repeat.
double at(const std::vector<double> &time, const std::vector<double> &v, double t)
{
    auto it = std::upper_bound(time.begin(), time.end(), t);
    if (it == time.begin())
        return v.front();
    if (it == time.end())
        return v.back();
    size_t i = static_cast<size_t>(it - time.begin());
    double w = (t - time[i - 1]) / (time[i] - time[i - 1]);
    return v[i - 1] + (v[i] - v[i - 1]) * w;
}

} // namespace

std::vector<eis_gyro_sample> trace_samples(const gyro_trace &trace, int rate_hz, double lsb)
{
    std::vector<eis_gyro_sample> out;
    if (trace.time_s.size() < 2)
        return out;
    double start = trace.time_s.front();
    double duration = trace.time_s.back() - start;
    // The end is exclusive: 2 s at 1000 Hz gives 2000 samples, the last at 1.999 s.
    auto n = static_cast<size_t>(duration * rate_hz);
    for (size_t k = 0; k < n; ++k) {
        double t = start + static_cast<double>(k) / rate_hz;
        eis_gyro_sample s{};
        s.counter = static_cast<uint32_t>(k);
        s.gyro_x = to_counts(at(trace.time_s, trace.gx, t), lsb);
        s.gyro_y = to_counts(at(trace.time_s, trace.gy, t), lsb);
        s.gyro_z = to_counts(at(trace.time_s, trace.gz, t), lsb);
        out.push_back(s);
    }
    return out;
}

std::string gyro_data_dir()
{
    return EIS_GYRO_DATA_DIR;
}

std::vector<std::string> gyro_trace_names()
{
    return {"hero5.csv", "hero6.csv", "karma.csv", "fusion.csv", "consecutive1.csv"};
}
