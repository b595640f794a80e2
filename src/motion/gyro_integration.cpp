/*
 * Turns a frame's gyro samples into running yaw, pitch and rotate angles and stores one triple per
 * sample. Bias and angle carry over from sample to sample and from frame to frame, so samples must
 * be fed in order. Each axis goes to the application's integrator if one is set, otherwise to
 * integrate_axis.
 */
#include "motion/gyro_integration.h"

#include <cmath>

#include "motion/motion_state.h"
#include "shared/frame_input.h"

integration_params take_integration_params(const eis_tuning_block &tuning, double gyro_scale)
{
    return {tuning.filter_scale_yaw, tuning.filter_scale_pitch, tuning.filter_scale_rotate, gyro_scale};
}

void integrate_axis(double &bias, double &angle, int16_t reading, int16_t shift, uint16_t filter_scale,
                    double d)
{
    double n = filter_scale;
    double r = reading;
    double s = shift;
    // (N - 1) * bias + r as one fused multiply-add.
    bias = (std::fma(n - 1.0, bias, r) - s) / n;
    // Uses the bias just updated: with N = 128, bias and shift 0 and a reading of 128, the bias
    // becomes 1 and 127 / d is added. For 1000 Hz and 16 counts per degree per second d is about
    // 916732, so 160 net counts add 0.000175 radians, or 0.01 degree.
    angle = angle + ((r - bias) - s) / d;
    // A filter scale or gyro scale of 0 leaves no finite value: start over.
    if (!std::isfinite(angle)) {
        // The bias must go too, since a non-finite one would spoil the next sample's update.
        bias = 0.0;
        angle = 0.0;
    }
}

void integrate_samples(const frame_input &frame, const integration_params &params, const motion_setup &setup,
                       motion_state &motion, vibration_frequencies &frequencies)
{
    integrator_state &st = motion.integrator;
    const axis_integrators &cb = setup.integrators;
    const sensor_calibration &calibration = setup.calibration;
    const vibration_config &vib_config = setup.vib_config;
    const eis_gyro_sample &shift = calibration.gyro_shift;
    const uint16_t count = frame.sample_count;
    // The gyro scale goes through single precision.
    const double d = static_cast<float>(params.gyro_scale);

    for (uint16_t i = 0; i < count; ++i) {
        const eis_gyro_sample &sample = frame.stat.samples[i];
        // An application integrator gets only the angle and the raw sample; the built-in bias of
        // that axis stays as it is.
        if (cb.yaw_integrator != nullptr)
            cb.yaw_integrator(&st.yaw_angle, &sample);
        else
            integrate_axis(st.yaw_bias, st.yaw_angle, sample.gyro_z, shift.gyro_z, params.filter_scale_yaw,
                           d);
        if (cb.pitch_integrator != nullptr)
            cb.pitch_integrator(&st.pitch_angle, &sample);
        else
            integrate_axis(st.pitch_bias, st.pitch_angle, sample.gyro_y, shift.gyro_y,
                           params.filter_scale_pitch, d);
        if (cb.rotate_integrator != nullptr)
            cb.rotate_integrator(&st.rotate_angle, &sample);
        else
            integrate_axis(st.rotate_bias, st.rotate_angle, sample.gyro_x, shift.gyro_x,
                           params.filter_scale_rotate, d);

        angle_triple &triple = motion.samples.sample_angles[i];
        triple = {st.yaw_angle, st.pitch_angle, st.rotate_angle};
        if (vib_config.vibration_detect)
            detect_vibration(vib_config, calibration, motion.vib_state, frequencies, sample, triple);
    }
}
