#include "motion/gyro_integration.h"

#include <cmath>

#include "channel/channel_context.h"

integration_params take_integration_params(const channel_context &ctx)
{
    return {ctx.tuning.filter_scale_yaw, ctx.tuning.filter_scale_pitch, ctx.tuning.filter_scale_rotate,
            ctx.geometry.gyro_scale};
}

void integrate_axis(double &bias, double &angle, int16_t reading, int16_t shift, uint16_t filter_scale,
                    double d)
{
    double n = filter_scale;
    double r = reading;
    double s = shift;
    // (N - 1) * bias + r as one fused multiply-add.
    bias = (std::fma(n - 1.0, bias, r) - s) / n;
    angle = angle + ((r - bias) - s) / d;
    // A filter scale or gyro scale of 0 leaves no finite value: start over.
    if (!std::isfinite(angle)) {
        bias = 0.0;
        angle = 0.0;
    }
}

void integrate_samples(channel_context &ctx, const integration_params &params)
{
    integrator_state &st = ctx.integrator;
    const channel_callbacks &cb = ctx.callbacks;
    const eis_gyro_sample &shift = ctx.calibration.gyro_shift;
    // The gyro scale goes through single precision.
    const double d = static_cast<float>(params.gyro_scale);

    for (uint16_t i = 0; i < ctx.sample_count; ++i) {
        const eis_gyro_sample &sample = ctx.stat.samples[i];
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

        angle_triple &triple = ctx.samples.sample_angles[i];
        triple = {st.yaw_angle, st.pitch_angle, st.rotate_angle};
        if (ctx.vib_config.vibration_detect)
            detect_vibration(ctx.vib_config, ctx.calibration, ctx.vib_state,
                             current_frequencies(ctx.vib_readout), sample, triple);
    }
}
