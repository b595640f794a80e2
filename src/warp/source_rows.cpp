#include "warp/source_rows.h"

#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "warp/lens_model.h"
#include "warp/source_columns.h"

namespace {

bool above_tolerance(float v)
{
    return static_cast<double>(v) > compare_tolerance;
}

} // namespace

pitch_terms pitch_terms_of(const rotation_record &rec, float f)
{
    const double df = f;
    return {static_cast<float>(df * rec.pitch_tan), static_cast<float>(rec.pitch_tan / df)};
}

void output_point_in_ideal(const lens_lut &lens, bool skip_lens, float f, float &xs, float &ys)
{
    if (skip_lens)
        return;
    float r0 = sqrt_f(xs * xs + ys * ys);
    if (above_tolerance(r0)) {
        float big_r0 = lens_to_ideal(lens, f, r0);
        ys = big_r0 * ys / r0;
        xs = big_r0 * xs / r0;
    } else {
        xs = 0.0f;
        ys = 0.0f;
    }
}

float candidate_row(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p,
                    bool skip_lens, float f, float xs, float ys)
{
    const double df = f;
    // Pitch added by the tangent addition rule, scaled by f.
    float yp = (ys + p.ftp) / (1.0f - ys * p.tpf);
    const double sr = rec.rotate_sin;
    const double cr = rec.rotate_cos;
    if (skip_lens) {
        const double ty = rec.yaw_tan;
        // Yaw removed, in double.
        double xu = (xs - ty * df) / (1.0 + ty * xs / df);
        float rp = sqrt_f(xs * xs + yp * yp);
        float yd = above_tolerance(rp) ? yp * lens_to_image(lens, f, rp) / rp : 0.0f;
        return static_cast<float>(cr * yd - sr * static_cast<float>(xu));
    }
    float yr = static_cast<float>(yp * cr - sr * xs);
    float xr = static_cast<float>(cr * xs + yp * sr);
    float rr = sqrt_f(xr * xr + yr * yr);
    return above_tolerance(rr) ? yr * lens_to_image(lens, f, rr) / rr : 0.0f;
}

float row_without_pitch(const pitch_terms &p, double src_y)
{
    return static_cast<float>((src_y - p.ftp) / (src_y * p.tpf + 1.0));
}

double provisional_column(const lens_lut &lens, float output_scale_x, const rotation_record &rec,
                          const pitch_terms &p, bool skip_lens, float f, double x1, double src_y)
{
    const double df = f;
    const double ty = rec.yaw_tan;
    const double sr = rec.rotate_sin;
    const double cr = rec.rotate_cos;
    const double scale_x = output_scale_x;
    const float q = row_without_pitch(p, src_y);
    if (skip_lens) {
        float xf = static_cast<float>(scale_x * x1);
        float u = static_cast<float>((xf + df * ty) / (1.0 - xf * ty / df));
        return u / cr + rec.rotate_tan * q;
    }
    return lens_source_column(lens, f, output_scale_x, ty, sr, cr, x1, src_y, q);
}
