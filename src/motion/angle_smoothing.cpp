#include "motion/angle_smoothing.h"

#include <cmath>

#include "shared/float_math.h"

namespace {

double ring_mean(const double *ring, int window)
{
    double sum = 0.0;
    for (int i = 0; i < window; ++i)
        sum += ring[i];
    return sum / window;
}

// angle - g * m * factor, the subtraction of the product fused.
double smoothed(double angle, double mean, float gain, uint8_t steepness)
{
    double gm = static_cast<double>(gain) * mean;
    return std::fma(-gm, smoothing_factor(mean, steepness), angle);
}

} // namespace

double smoothing_factor(double m, double steepness)
{
    return 1.0 / (1.0 + exp_d(steepness * (m - 2.0)));
}

void smooth_rotation_records(const eis_tuning_block &tuning, smoothing_rings &rings,
                             rotation_records &rotation)
{
    const int window = tuning.smooth_window;
    const rotation_record &first = rotation.records[0];
    // An index left at or above a window that has since shrunk is written
    // once more, then wraps into the new window.
    const int i = rings.index;
    rings.pitch[i] = first.pitch;
    rings.yaw[i] = first.yaw;
    rings.rotate[i] = first.rotate;
    rings.index = (i + 1) % window;
    const double m_pitch = ring_mean(rings.pitch, window);
    const double m_yaw = ring_mean(rings.yaw, window);
    const double m_rotate = ring_mean(rings.rotate, window);

    for (int32_t k = 0; k < rotation.count; ++k) {
        rotation_record &r = rotation.records[k];
        r.pitch = smoothed(r.pitch, m_pitch, tuning.pitch_smooth_gain, tuning.pitch_smooth_steepness);
        r.yaw = smoothed(r.yaw, m_yaw, tuning.yaw_smooth_gain, tuning.yaw_smooth_steepness);
        r.rotate = smoothed(r.rotate, m_rotate, tuning.rotate_smooth_gain, tuning.rotate_smooth_steepness);
        // The window search and the vertical table read the trigonometric
        // fields, the horizontal table the angles: all must describe the
        // smoothed rotation, or the two tables disagree.
        set_record_trigonometry(r);
    }
}
