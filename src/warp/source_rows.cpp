#include "warp/source_rows.h"

#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "warp/lens_lanes.h"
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

lanes_f candidate_rows(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens,
                       float f, lanes_f xs, lanes_f ys)
{
    const double df = f;
    // Pitch added by the tangent addition rule, scaled by f.
    const lanes_f yp = (ys + p.ftp) / (1.0f - ys * p.tpf);
    const double sr = rec.rotate_sin;
    const double cr = rec.rotate_cos;
    const lanes_d xsd = widen(xs);
    const lanes_d ypd = widen(yp);
    if (skip_lens) {
        const double ty = rec.yaw_tan;
        // Yaw removed, in double.
        const lanes_d xu = (xsd - ty * df) / (1.0 + ty * xsd / df);
        const lanes_f rp = sqrt_lanes(xs * xs + yp * yp);
        const lanes_mask_d off_centre = radius_above_zero(rp);
        const lanes_f rp_used = narrow_mask(off_centre) ? rp : 1.0f;
        const lanes_f yd = narrow_mask(off_centre) ? yp * lens_to_image_lanes(lens, f, rp_used) / rp_used : 0.0f;
        return narrow(cr * widen(yd) - sr * widen(narrow(xu)));
    }
    const lanes_f yr = narrow(ypd * cr - sr * xsd);
    const lanes_f xr = narrow(cr * xsd + ypd * sr);
    const lanes_f rr = sqrt_lanes(xr * xr + yr * yr);
    const lanes_mask_f off_centre = narrow_mask(radius_above_zero(rr));
    const lanes_f rr_used = off_centre ? rr : 1.0f;
    return off_centre ? yr * lens_to_image_lanes(lens, f, rr_used) / rr_used : 0.0f;
}

void candidate_rows_along(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens,
                          float f, const float *xs, const float *ys, int32_t from, int32_t end, float *rows)
{
    for (int32_t c = from; c < end; c += 2) {
        const int32_t d = c + 1 < end ? c + 1 : c;
        const lanes_f two = candidate_rows(lens, rec, p, skip_lens, f, lanes_f{xs[c], xs[d]}, lanes_f{ys[c], ys[d]});
        rows[c] = two[0];
        rows[d] = two[1];
    }
}

float candidate_row(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens,
                    float f, float xs, float ys)
{
    return candidate_rows(lens, rec, p, skip_lens, f, lanes_f{xs, xs}, lanes_f{ys, ys})[0];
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
