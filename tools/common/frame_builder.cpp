#include "frame_builder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tool_error.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::string number(double v)
{
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

double rate_at(const std::vector<double> &time, const std::vector<double> &rate, double t)
{
    auto it = std::upper_bound(time.begin(), time.end(), t);
    if (it == time.begin())
        return rate.front();
    if (it == time.end())
        return rate.back();
    size_t i = static_cast<size_t>(it - time.begin());
    double w = (t - time[i - 1]) / (time[i] - time[i - 1]);
    return rate[i - 1] + (rate[i] - rate[i - 1]) * w;
}

int16_t rate_to_counts(double rad_s, double gyro_lsb)
{
    double counts = std::round(rad_s * (180.0 / pi) * gyro_lsb);
    return static_cast<int16_t>(std::clamp(counts, -32768.0, 32767.0));
}

replay_frames build_frames(const gyro_trace &trace, const frame_plan &plan)
{
    if (!(plan.gyro_lsb > 0.0) || !std::isfinite(plan.gyro_lsb))
        throw tool_error("gyro_lsb must be a positive number to convert rates to counts, got " +
                           number(plan.gyro_lsb));
    if (plan.gyro_sample_rate <= 0)
        throw tool_error("gyro_sample_rate must be positive, got " + std::to_string(plan.gyro_sample_rate));
    if (!(plan.frame_rate > 0.0) || !std::isfinite(plan.frame_rate))
        throw tool_error("vin_frame_rate must be a positive number, got " + number(plan.frame_rate));

    const double rate = plan.gyro_sample_rate;
    const double fps = plan.frame_rate;
    const double start = trace.time_s.front();
    const double duration = trace.time_s.back() - start;
    // Whole frames within the trace; the tolerance keeps a trace that ends
    // exactly on a frame boundary from losing that frame to rounding.
    // Held at UINT32_MAX before the conversion: a stamp far out (1e300 s)
    // gives more frames than any integer holds.
    const double frames_in_trace = std::floor(duration * fps * (1.0 + 1e-12));
    const uint64_t whole =
        frames_in_trace < static_cast<double>(UINT32_MAX) ? static_cast<uint64_t>(frames_in_trace) : UINT32_MAX;
    if (whole == 0)
        throw tool_error("the trace lasts " + number(duration) + " s, shorter than one frame at " +
                           number(fps) + " fps");
    uint64_t replayed = whole;
    if (plan.frame_limit != 0)
        replayed = std::min<uint64_t>(replayed, plan.frame_limit);
    if (replayed >= UINT32_MAX)
        throw tool_error("the trace has more frames than a frame tag can count");
    // Every record is built before the replay starts: a trace whose stamps
    // span days (a stray stamp, say) must not take the machine's memory.
    const double needed = (static_cast<double>(replayed) + 1.0) * rate / fps;
    if (needed > static_cast<double>(most_replayed_samples))
        throw tool_error("the trace's " + std::to_string(replayed) + " frames need " + number(std::ceil(needed)) +
                         " gyro samples, more than a replay holds (" + std::to_string(most_replayed_samples) +
                         "); replay fewer frames");

    replay_frames out;
    out.replayed = static_cast<uint32_t>(replayed);
    out.frames.resize(out.replayed + 1);
    for (uint64_t k = 0;; ++k) {
        // k * fps is exact for whole frame rates, so a sample exactly on a
        // frame boundary starts the new frame as [n/fps, (n+1)/fps) says.
        auto frame = static_cast<uint64_t>(std::floor(static_cast<double>(k) * fps / rate));
        if (frame > replayed)
            break;
        std::vector<eis_gyro_sample> &samples = out.frames[frame];
        if (samples.size() == EIS_MAX_SAMPLES)
            throw tool_error("gyro_sample_rate " + std::to_string(plan.gyro_sample_rate) + " Hz at " +
                               number(fps) + " fps puts more than " + std::to_string(EIS_MAX_SAMPLES) +
                               " samples in a frame, the most a statistics record holds");
        double t = start + static_cast<double>(k) / rate;
        eis_gyro_sample s{};
        s.counter = static_cast<uint32_t>(k);
        s.gyro_x = rate_to_counts(rate_at(trace.time_s, trace.gx, t), plan.gyro_lsb);
        s.gyro_y = rate_to_counts(rate_at(trace.time_s, trace.gy, t), plan.gyro_lsb);
        s.gyro_z = rate_to_counts(rate_at(trace.time_s, trace.gz, t), plan.gyro_lsb);
        samples.push_back(s);
    }
    for (uint32_t n = 0; n < out.replayed; ++n)
        out.most_samples = std::max(out.most_samples, out.frames[n].size());
    return out;
}
