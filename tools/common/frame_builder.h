// Turns a trace into the statistics records of a replay: rates to raw
// counts, resampled to the set-up's gyro rate, split into frames.
#pragma once

#include <cstdint>
#include <vector>

#include "eis_mc.h"
#include "trace_csv.h"

// rad/s to counts: degrees per second times lsb, rounded half away from
// zero, clamped to the int16 range.
int16_t rate_to_counts(double rad_s, double gyro_lsb);

struct frame_plan {
    double gyro_lsb;          // counts per degree per second, > 0
    int32_t gyro_sample_rate; // Hz, > 0
    double frame_rate;        // Hz, > 0
    uint32_t frame_limit;     // 0 = every whole frame of the trace
};

struct replay_frames {
    // frames[n] holds the samples of frame n + 1 (tag n + 1), oldest first.
    // The last entry is the flush frame that follows the replayed ones: its
    // fetch makes the library hand out the warp of the last replayed frame.
    std::vector<std::vector<eis_gyro_sample>> frames;
    uint32_t replayed = 0;   // frames.size() - 1
    size_t most_samples = 0; // largest sample count of a replayed frame
};

// The most gyro samples one replay builds: about 9 hours at 1000 Hz.
constexpr uint64_t most_replayed_samples = uint64_t{1} << 25;

// Sample k lies at k / gyro_sample_rate seconds after the trace's first
// sample and belongs to frame n when its time falls in [n / fps, (n+1) / fps).
// Its rates are interpolated linearly between the two neighbouring trace
// samples (held at the last sample beyond the trace's end, which only the
// flush frame reaches) and converted once, so there is one rounding per
// value. Only frames that end within the trace are replayed. Throws
// tool_error when the plan is unusable, the trace is shorter than one
// frame or needs more than most_replayed_samples, or a frame needs more
// samples than a record holds.
replay_frames build_frames(const gyro_trace &trace, const frame_plan &plan);

// A rate of the trace at time t, linear between the samples around it and
// held at the first and last sample outside the trace.
double rate_at(const std::vector<double> &time, const std::vector<double> &rate, double t);
