/*
 * Turns gyro samples into a swing frequency for pitch, yaw and rotation. init_vibration_detector
 * must fill the configuration, calibration and state first; detect_vibration then takes samples in
 * order, because the state carries sign and count from one to the next. A change of rate sign
 * leads to estimate, which publishes a frequency or waits for more sign changes, while a run of
 * samples in the dead band publishes zero.
 */
#include "motion/vibration_detect.h"

#include <cmath>

#include "shared/tolerance.h"
#include "utils_log.h"

namespace {

const char *const fn = "get_dir_vib_freq";
const char *const direction_names[vib_direction_count] = {"pitch", "yaw", "rotate"};

// Edge of the dead band around a still camera: 0.01 rad/s in single precision.
constexpr double dead_band = static_cast<double>(0.01f);
// Still samples after which a direction reports no vibration.
constexpr uint32_t still_limit = 160;
// Same-side runs beyond which the run counter starts over.
constexpr uint32_t same_side_reset = 32;

int8_t side_of(double angle)
{
    if (exceeds(angle, 0.0))
        return 1;
    if (falls_below(angle, 0.0))
        return -1;
    return 0;
}

// Runs once per rate sign change. With a threshold of 8, the first eight calls only count and the
// ninth goes on to a frequency.
void estimate(const vibration_config &config, const sensor_calibration &calibration, vibration_state &state,
              vibration_frequencies &frequencies, vib_direction d, uint32_t counter, double angle)
{
    uint32_t previous = state.crossings[d];
    state.crossings[d] = previous + 1;
    if (state.crossings[d] <= config.vib_count_threshold)
        return;

    // Each sign change is half a period; the counter difference (wrapping)
    // is the time in samples. Single precision throughout.
    float half_rate = static_cast<float>(calibration.gyro_sample_rate / 2);
    float elapsed = static_cast<float>(counter - state.report_counter[d]);
    // At 1000 samples per second, 9 sign changes over 450 samples give 500 * 9 / 450 = 10 Hz.
    float f = (half_rate * static_cast<float>(state.crossings[d])) / elapsed;

    int8_t side = side_of(angle);
    uint32_t runs;
    // The product is positive only if the angle is on the same nonzero side as at the last
    // estimate; an angle within tolerance of zero ends the run.
    if (side * state.angle_sign[d] > 0) {
        // Starts at 0xFFFFFFFF, so the first estimate wraps to 0.
        runs = ++state.same_sign_runs[d];
    } else {
        state.same_sign_runs[d] = 0;
        runs = 0;
    }

    float swing = std::fabs(static_cast<float>(angle)) - config.vib_level_threshold;
    // Accepted only below 20 Hz, with an angle beyond the level threshold, and before too many
    // estimates in a row fall on one side: with a count threshold of 8, runs may be at most 6.
    bool accepted = falls_below(static_cast<double>(f), 20.0) &&
                    static_cast<double>(swing) > compare_tolerance &&
                    runs < static_cast<uint32_t>(config.vib_count_threshold - 1);
    if (accepted) {
        log_debug(fn, "****** %s frequency: %f********** \n", direction_names[d], static_cast<double>(f));
        state.report_counter[d] = counter;
        state.crossings[d] = 0;
        state.still_samples[d] = 0;
        state.same_sign_runs[d] = 0;
        state.angle_sign[d] = side;
        frequencies.vib_freq[d].store(f, std::memory_order_relaxed);
    } else {
        // Not counted: the next sign change is judged again over a longer time.
        state.crossings[d] = previous;
        state.angle_sign[d] = side;
        // Without this restart, a lasting one-sided angle would keep runs above the limit and
        // block acceptance until the side changed.
        if (state.same_sign_runs[d] > same_side_reset)
            state.same_sign_runs[d] = 0;
    }
}

} // namespace

int32_t filter_setup(int32_t gravity_axis)
{
    log_debug("filter_setup", "Gravity Axis = %d\n", gravity_axis);
    if (gravity_axis < 0 || gravity_axis > 2) {
        log_error("filter_setup", "Invalid gravity axis %d\n", gravity_axis);
        return -1;
    }
    return 0;
}

void init_vibration_detector(vibration_config &config, sensor_calibration &calibration,
                             vibration_state &state, const eis_setup_info &setup)
{
    config.vibration_detect = (setup.vibration_detect & 1u) != 0;
    // Zero selects the default of 8, which also keeps the threshold minus one in estimate from
    // going negative.
    config.vib_count_threshold = setup.vib_count_threshold != 0 ? setup.vib_count_threshold : 8;
    config.vib_level_threshold = static_cast<double>(setup.vib_level_threshold) > compare_tolerance
                                     ? setup.vib_level_threshold
                                     : 0.006f;
    calibration.gyro_lsb = static_cast<float>(setup.gyro_lsb);
    calibration.gyro_sample_rate = setup.gyro_sample_rate;
    calibration.gyro_shift = setup.gyro_shift;

    for (int d = 0; d < vib_direction_count; ++d) {
        // Zero makes the first sign product zero, so the first moving sample only records its
        // sign.
        state.rate_sign[d] = 0;
        state.report_counter[d] = setup.gyro_shift.counter;
        state.crossings[d] = 0;
        state.still_samples[d] = 0;
        state.same_sign_runs[d] = 0xFFFFFFFFu;
        state.angle_sign[d] = 1;
    }
}

void detect_vibration(const vibration_config &config, const sensor_calibration &calibration,
                      vibration_state &state, vibration_frequencies &frequencies,
                      const eis_gyro_sample &sample, const angle_triple &angles)
{
    // Reordered to match vib_direction: pitch reads the y axis, yaw z and rotate x.
    const int16_t readings[vib_direction_count] = {sample.gyro_y, sample.gyro_z, sample.gyro_x};
    const int16_t shifts[vib_direction_count] = {calibration.gyro_shift.gyro_y, calibration.gyro_shift.gyro_z,
                                                 calibration.gyro_shift.gyro_x};
    const double directed_angles[vib_direction_count] = {angles.pitch, angles.yaw, angles.rotate};
    const double scale = calibration.gyro_lsb;

    for (int i = 0; i < vib_direction_count; ++i) {
        vib_direction d = static_cast<vib_direction>(i);
        // Counts become degrees per second through the scale, then radians: 131 counts above the
        // shift at a scale of 131 is 1 degree per second, about 0.0175 rad/s, outside the dead
        // band.
        double w = (static_cast<double>(readings[d] - shifts[d]) * pi_f / 180.0) / scale;
        int8_t sign;
        if (w - dead_band > compare_tolerance) {
            sign = 1;
        } else if (w + dead_band < -compare_tolerance) {
            sign = -1;
        } else {
            state.still_samples[d] += 1;
            if (state.still_samples[d] > still_limit) {
                log_debug(fn, "****** %s frequency: zero ********** \n", direction_names[d]);
                state.still_samples[d] = 0;
                frequencies.vib_freq[d].store(0.0f, std::memory_order_relaxed);
            }
            // Skips the sign update, so a swing that passes slowly through the dead band still
            // counts as a sign change on the other side.
            continue;
        }
        if (state.rate_sign[d] * sign < 0)
            estimate(config, calibration, state, frequencies, d, sample.counter, directed_angles[d]);
        state.rate_sign[d] = sign;
    }
}
