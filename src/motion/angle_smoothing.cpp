#include "motion/angle_smoothing.h"

#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "shared/float_math.h"

namespace {

// Library-wide: every channel that smooths writes into the same rings and
// advances the same index, in the order their frames arrive.
pthread_mutex_t smoothing_lock = PTHREAD_MUTEX_INITIALIZER;
double *smooth_ring_pitch = nullptr;
double *smooth_ring_yaw = nullptr;
double *smooth_ring_rotate = nullptr;
int smooth_ring_index = 0;

// The rings, allocated once. False while any is missing (smoothing is then
// off for the frame and tried again with the next).
bool rings_ready()
{
    double **rings[] = {&smooth_ring_pitch, &smooth_ring_yaw, &smooth_ring_rotate};
    for (double **ring : rings)
        if (*ring == nullptr)
            *ring = static_cast<double *>(std::calloc(smooth_ring_capacity, sizeof(double)));
    return smooth_ring_pitch != nullptr && smooth_ring_yaw != nullptr && smooth_ring_rotate != nullptr;
}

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

void smooth_rotation_records(const eis_tuning_block &tuning, rotation_records &rotation)
{
    const int window = tuning.smooth_window;
    pthread_mutex_lock(&smoothing_lock);
    if (!rings_ready()) {
        pthread_mutex_unlock(&smoothing_lock);
        return;
    }
    const rotation_record &first = rotation.records[0];
    int i = smooth_ring_index;
    smooth_ring_pitch[i] = first.pitch;
    smooth_ring_yaw[i] = first.yaw;
    smooth_ring_rotate[i] = first.rotate;
    smooth_ring_index = (i + 1) % window;
    double m_pitch = ring_mean(smooth_ring_pitch, window);
    double m_yaw = ring_mean(smooth_ring_yaw, window);
    double m_rotate = ring_mean(smooth_ring_rotate, window);
    pthread_mutex_unlock(&smoothing_lock);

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

void read_smoothing_state(smoothing_snapshot &out)
{
    pthread_mutex_lock(&smoothing_lock);
    out.allocated = smooth_ring_pitch != nullptr;
    out.index = smooth_ring_index;
    for (size_t i = 0; i < smooth_ring_capacity; ++i) {
        out.pitch[i] = smooth_ring_pitch ? smooth_ring_pitch[i] : 0.0;
        out.yaw[i] = smooth_ring_yaw ? smooth_ring_yaw[i] : 0.0;
        out.rotate[i] = smooth_ring_rotate ? smooth_ring_rotate[i] : 0.0;
    }
    pthread_mutex_unlock(&smoothing_lock);
}

void reset_smoothing_state_for_test()
{
    pthread_mutex_lock(&smoothing_lock);
    if (smooth_ring_pitch != nullptr) {
        std::memset(smooth_ring_pitch, 0, smooth_ring_capacity * sizeof(double));
        std::memset(smooth_ring_yaw, 0, smooth_ring_capacity * sizeof(double));
        std::memset(smooth_ring_rotate, 0, smooth_ring_capacity * sizeof(double));
    }
    smooth_ring_index = 0;
    pthread_mutex_unlock(&smoothing_lock);
}
