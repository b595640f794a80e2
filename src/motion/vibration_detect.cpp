#include "motion/vibration_detect.h"

#include "utils_log.h"

int32_t filter_setup(int32_t gravity_axis)
{
    log_debug("filter_setup", "Gravity Axis = %d\n", gravity_axis);
    if (gravity_axis < 0 || gravity_axis > 2) {
        log_error("filter_setup", "Invalid gravity axis %d\n", gravity_axis);
        return -1;
    }
    return 0;
}

void init_vibration_detector(vibration_config &config, vibration_state &state, const eis_setup_info &setup)
{
    config.vibration_detect = (setup.vibration_detect & 1u) != 0;
    config.vib_count_threshold = setup.vib_count_threshold != 0 ? setup.vib_count_threshold : 8;
    config.vib_level_threshold =
        static_cast<double>(setup.vib_level_threshold) > 1e-6 ? setup.vib_level_threshold : 0.006f;
    config.gyro_lsb = static_cast<float>(setup.gyro_lsb);
    config.gyro_sample_rate = setup.gyro_sample_rate;
    config.gyro_shift[vib_pitch] = setup.gyro_shift.gyro_y;
    config.gyro_shift[vib_yaw] = setup.gyro_shift.gyro_z;
    config.gyro_shift[vib_rotate] = setup.gyro_shift.gyro_x;

    for (int d = 0; d < vib_direction_count; ++d) {
        state.rate_sign[d] = 0;
        state.report_counter[d] = setup.gyro_shift.counter;
        state.crossings[d] = 0;
        state.still_samples[d] = 0;
        // Wraps to 0 at the first estimate, so the first estimate's side
        // never counts as a repeat.
        state.same_sign_runs[d] = 0xFFFFFFFFu;
        state.angle_sign[d] = 1;
        state.vib_freq[d].store(0.0f, std::memory_order_relaxed);
    }
}
