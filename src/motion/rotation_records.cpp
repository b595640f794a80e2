#include "motion/rotation_records.h"

#include <cmath>

#include "shared/camera_setup.h"
#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "utils_log.h"

namespace {

// Sine, cosine and tangent of the angle rounded to single precision.
void trig_of(double angle, double &sine, double &cosine, double &tangent)
{
    float a = static_cast<float>(angle);
    sine = sin_f(a);
    cosine = cos_f(a);
    tangent = tan_f(a);
}

} // namespace

void set_record_trigonometry(rotation_record &r)
{
    trig_of(r.yaw, r.yaw_sin, r.yaw_cos, r.yaw_tan);
    trig_of(r.pitch, r.pitch_sin, r.pitch_cos, r.pitch_tan);
    trig_of(r.rotate, r.rotate_sin, r.rotate_cos, r.rotate_tan);
}

void build_rotation_records(const picture_geometry &geometry, const angle_triple *triples, int32_t count,
                            rotation_records &rotation)
{
    const double top = geometry.premain_size.top;
    const double height = geometry.premain_height;
    // With one record the step is undefined (a division by zero); that
    // record stands for the top edge.
    const double step = count > 1 ? height / (count - 1) : 0.0;
    for (int32_t k = 0; k < count; ++k) {
        rotation_record &r = rotation.records[k];
        r.yaw = triples[k].yaw;
        r.pitch = triples[k].pitch;
        r.rotate = -triples[k].rotate;
        set_record_trigonometry(r);
        // k * step + top as one fused multiply-add.
        r.row_y = count > 1 ? std::fma(static_cast<double>(k), step, top) : top;
    }
    rotation.count = count;
}

void log_record_angles(const rotation_records &rotation, int32_t channel)
{
    // Logged under the name of the frame's record step, which the tools
    // read the angles by.
    const rotation_record &r = rotation.records[0];
    log_debug("update_angle_param", "Channel %d: angle (radain): yaw %f, pitch %f, rotate %f\n", channel,
              r.yaw, r.pitch, r.rotate);
    log_debug("update_angle_param", "Channel %d: angle (degree): yaw %f, pitch %f, rotate %f\n", channel,
              r.yaw * 180.0 / pi_f, r.pitch * 180.0 / pi_f, r.rotate * 180.0 / pi_f);
}
