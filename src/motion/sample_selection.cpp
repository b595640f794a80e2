#include "motion/sample_selection.h"

#include <cmath>

#include "shared/camera_setup.h"
#include "shared/frame_input.h"
#include "shared/tolerance.h"
#include "utils_log.h"

namespace {

// What a selection reads: the sensor timing, the frame's exposure, sample
// shift and sample count, and the channel number for the log line; and the
// samples it writes.
struct selection_frame {
    const frame_timing &timing;
    double frame_time_ms;
    int8_t sample_shift;
    uint16_t sample_count;
    int32_t channel;
    motion_samples &samples;
};

// Builds the list, never beyond the capacity of the list nor outside the
// valid triples of a frame.
struct sample_list {
    motion_samples &m;
    int32_t count = 0;

    void add(const angle_triple *triples, int64_t first, int64_t last, int64_t valid)
    {
        if (last > valid - 1)
            last = valid - 1;
        for (int64_t i = first < 0 ? 0 : first; i <= last && count < EIS_MAX_SAMPLES; ++i)
            m.selected_angles[count++] = triples[i];
    }
};

void keep_history(motion_samples &m, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        m.previous_angles[i] = m.sample_angles[i];
    m.prev_sample_count = count;
}

// Type 1: only the current frame, from the end of the blanking on.
void select_current_readout(const selection_frame &ctx, sample_list &list)
{
    const frame_timing &t = ctx.timing;
    const uint16_t c = ctx.sample_count;
    uint8_t start = sample_index((1.0 - t.vin_height * t.row_time_ms / t.frame_period_ms) * c);
    if (start > c)
        return;
    list.add(ctx.samples.sample_angles, start, c - 1, c);
}

// Type 2: the tail of the previous frame, then the blanking of this one.
void select_across_blanking(const selection_frame &ctx, sample_list &list)
{
    const frame_timing &t = ctx.timing;
    motion_samples &m = ctx.samples;
    const uint16_t c = ctx.sample_count;
    const uint16_t cp = m.prev_sample_count;
    double b = t.frame_period_ms - t.vin_height * t.row_time_ms;
    uint8_t end = sample_index(c * b / t.frame_period_ms - 1.0);
    uint8_t start = sample_index((1.0 - (ctx.frame_time_ms - b) / t.frame_period_ms) * cp - 1.0);
    if (start < cp)
        list.add(m.previous_angles, start, cp - 1, cp);
    list.add(m.sample_angles, 0, end, c);
    keep_history(m, c);
}

// Type 0, exposure within the blanking.
void select_exposure_in_blanking(const selection_frame &ctx, sample_list &list)
{
    const frame_timing &t = ctx.timing;
    const uint16_t c = ctx.sample_count;
    const int s = ctx.sample_shift;
    int start = sample_index((t.vblank_ms - ctx.frame_time_ms) * c / t.frame_period_ms - 1.0);
    if (s > 0 && s < c - start)
        start += s;
    if (start < c)
        list.add(ctx.samples.sample_angles, start, c - 1, c);
    keep_history(ctx.samples, c);
}

// Type 0, exposure of the first rows starting in the previous frame.
void select_exposure_across_frames(const selection_frame &ctx, sample_list &list)
{
    const frame_timing &t = ctx.timing;
    motion_samples &m = ctx.samples;
    const int c = ctx.sample_count;
    const int cp = m.prev_sample_count;
    const int s = ctx.sample_shift;
    const double over = ctx.frame_time_ms - t.vblank_ms;

    int64_t first = tolerant_round((1.0 - over / t.frame_period_ms) * cp) - 1;
    int sp = static_cast<int>(((first % 256) + 256) % 256);
    // An exposure of a whole frame period or more, or an empty frame, gives
    // no end inside this frame: no current triple is listed then.
    int64_t last =
        tolerant_round(((t.vin_height - over / t.row_time_ms) * t.row_time_ms / t.frame_period_ms) * c) - 1;
    int ec = last < 0 ? -1 : static_cast<int>(last % 256);

    bool fits = s == 0 || (s < 0 ? sp >= -s : c - 1 - ec >= s);
    if (!fits) {
        log_error(
            "get_gyro_sample_in_rs_linear",
            "Channel %d: Please reduce the absolute value of offset, it has been beyond the valid range[%d, "
            "%d]\n",
            ctx.channel, -sp, c - 1 - ec);
    } else if (s != 0) {
        sp = (sp + s + 256) % 256;
        ec += s;
    }
    if (sp < cp)
        list.add(m.previous_angles, sp, cp - 1, cp);
    if (ec >= 0)
        list.add(m.sample_angles, 0, ec, c);
    keep_history(m, static_cast<uint16_t>(c));
}

} // namespace

uint8_t sample_index(double v)
{
    // Infinity (a zero frame period) has no remainder; like the huge finite
    // values, all multiples of 256, it gives 0.
    if (!(v > 0.0) || std::isinf(v))
        return 0;
    return static_cast<uint8_t>(std::fmod(std::trunc(v), 256.0));
}

int64_t tolerant_round(double v)
{
    // Values this large carry no sample index; they only need to stay defined.
    if (!(std::fabs(v) < 9.0e15))
        return v > 0.0 ? INT64_C(9000000000000000) : -INT64_C(9000000000000000);
    double t = std::trunc(v);
    auto whole = static_cast<int64_t>(t);
    if (exceeds(v, t))
        return whole + 1;
    if (falls_below(v, t))
        return whole - 1;
    return whole;
}

bool get_gyro_sample_in_rs_linear(const frame_timing &timing, const frame_input &frame, int32_t channel,
                                  motion_samples &samples)
{
    const selection_frame ctx{timing, frame.frame_time_ms, frame.sample_shift, frame.sample_count, channel,
                              samples};
    sample_list list{samples};
    switch (timing.sensor_type) {
    case 1:
        select_current_readout(ctx, list);
        break;
    case 2:
        select_across_blanking(ctx, list);
        break;
    case 0:
        if (frame.frame_time_ms - timing.vblank_ms <= compare_tolerance)
            select_exposure_in_blanking(ctx, list);
        else
            select_exposure_across_frames(ctx, list);
        break;
    default:
        return false;
    }
    samples.selected_count = list.count;
    return true;
}
