// The tools' trace reader (tools/common/trace_csv.h) on arbitrary text, and
// what every tool does next with an accepted trace: the gyro correction and
// the statistics records of a replay (at most 64 frames, as --frames limits
// a run).
//
// The checks: a refusal is one line; an accepted trace has at least two
// samples, strictly increasing finite stamps and finite rates; its records
// hold at most a record's worth of samples each.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "frame_builder.h"
#include "gyro_correction.h"
#include "tool_error.h"
#include "tool_fuzz.h"
#include "trace_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    gyro_trace trace;
    try {
        trace = read_trace(in, "fuzz.csv");
    } catch (const tool_error &e) {
        expect_one_line(e);
        return 0;
    }
    const size_t n = trace.time_s.size();
    FUZZ_EXPECT(n >= 2 && trace.gx.size() == n && trace.gy.size() == n && trace.gz.size() == n);
    for (size_t i = 0; i < n; ++i) {
        FUZZ_EXPECT(std::isfinite(trace.time_s[i]) && std::isfinite(trace.gx[i]) &&
                    std::isfinite(trace.gy[i]) && std::isfinite(trace.gz[i]));
        FUZZ_EXPECT(i == 0 || trace.time_s[i] > trace.time_s[i - 1]);
    }

    gyro_correction c;
    c.offset_ms = 1.5;
    c.axes = {2, -1, 3};
    c.drift_ppm = 50.0;
    const gyro_trace corrected = apply_gyro_correction(trace, c);
    FUZZ_EXPECT(corrected.time_s == trace.time_s);
    try {
        const replay_frames frames = build_frames(corrected, {16.4, 1000, 30.0, 64});
        FUZZ_EXPECT(frames.replayed >= 1 && frames.replayed <= 64);
        FUZZ_EXPECT(frames.frames.size() == frames.replayed + 1);
        for (const auto &f : frames.frames)
            FUZZ_EXPECT(f.size() <= EIS_MAX_SAMPLES);
    } catch (const tool_error &e) {
        expect_one_line(e);
    }
    return 0;
}
