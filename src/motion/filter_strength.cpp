/*
 * Replaces a tuning block's three gyro filter scales by ones computed from the detected vibration
 * frequencies, one axis at a time. take_integration_params later copies the scales from a tuning
 * block, and integrate_axis uses them as the length of its bias average.
 */
#include "motion/filter_strength.h"

#include <cmath>

#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "utils_log.h"

namespace {

constexpr uint16_t default_scale_pitch = 128;
constexpr uint16_t default_scale_yaw = 64;
constexpr uint16_t default_scale_rotate = 128;

} // namespace

uint16_t filter_scale_for_frequency(float f, uint16_t default_scale)
{
    if (!exceeds(static_cast<double>(f), 2.0))
        return default_scale;
    // The quotient in single precision, its divisor one fused multiply-add.
    float quotient = (16.0f - f) / std::fma(0.48f, f, 2.3f);
    // The scale falls as the frequency rises: 4 Hz gives 12 / 4.22 = 2.84 and a scale of 17, 10 Hz
    // gives 2. Above 16 Hz the quotient is negative and the result is 0.
    double scale = exp_d(static_cast<double>(quotient));
    // Above 2 Hz the scale stays below 74; only an infinite frequency gives
    // no number (0, the limit of the rule).
    if (!(scale >= 1.0))
        return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(scale) & 0xFFFFu);
}

void smart_inter_param_by_freq(const vibration_config &config, const vibration_frequencies &frequencies,
                               int32_t channel, eis_tuning_block &tuning)
{
    if ((tuning.filter_flags & EIS_FILTER_ADAPTIVE) == 0 || !config.vibration_detect)
        return;
    float pitch = vib_frequency(frequencies, vib_pitch);
    float yaw = vib_frequency(frequencies, vib_yaw);
    float rotate = vib_frequency(frequencies, vib_rotate);
    eis_tuning_block &t = tuning;
    // The fallbacks are this file's constants, not the record's values, so a quiet axis returns to
    // 128, 64 or 128 even if set-up chose another scale.
    t.filter_scale_pitch = filter_scale_for_frequency(pitch, default_scale_pitch);
    t.filter_scale_yaw = filter_scale_for_frequency(yaw, default_scale_yaw);
    t.filter_scale_rotate = filter_scale_for_frequency(rotate, default_scale_rotate);
    log_debug("smart_inter_param_by_freq",
              "Channel %d: freq: P: %f, Y: %f, R: %f, filter_scale_pitch: %d, filter_scale_yaw: %d, "
              "filter_scale_rotate: %d\n",
              channel, static_cast<double>(pitch), static_cast<double>(yaw), static_cast<double>(rotate),
              t.filter_scale_pitch, t.filter_scale_yaw, t.filter_scale_rotate);
}
