#include "warp/source_rows.h"

#include <cstring>

#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "warp/lens_lanes.h"
#include "warp/lens_model.h"
#include "warp/source_columns.h"
#include "warp/table_grid.h"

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

namespace {

// A source row's evaluation up to its lens conversion, for two points.
struct row_before_lens {
    lanes_f numer;           // what the converted radius scales: yr, or yp with the lens map skipped
    lanes_f r;               // the radius to convert; 1 where it is not above the tolerance
    lanes_mask_d off_centre; // where it is
    lanes_f xu;              // the column with the yaw removed (lens map skipped only)
};

template <bool skip_lens>
row_before_lens turn_to_source(const rotation_record &rec, const pitch_terms &p, float f, lanes_f xs, lanes_f ys)
{
    const double df = f;
    // Pitch added by the tangent addition rule, scaled by f.
    const lanes_f yp = (ys + p.ftp) / (1.0f - ys * p.tpf);
    const double sr = rec.rotate_sin;
    const double cr = rec.rotate_cos;
    const lanes_d xsd = widen(xs);
    const lanes_d ypd = widen(yp);
    row_before_lens a;
    lanes_f r;
    if constexpr (skip_lens) {
        const double ty = rec.yaw_tan;
        // Yaw removed, in double.
        a.xu = narrow((xsd - ty * df) / (1.0 + ty * xsd / df));
        a.numer = yp;
        r = sqrt_lanes(xs * xs + yp * yp);
    } else {
        a.numer = narrow(ypd * cr - sr * xsd);
        const lanes_f xr = narrow(cr * xsd + ypd * sr);
        r = sqrt_lanes(xr * xr + a.numer * a.numer);
        a.xu = lanes_f{};
    }
    a.off_centre = radius_above_zero(r);
    a.r = narrow_mask(a.off_centre) ? r : 1.0f;
    return a;
}

// The source row from the converted radius big_r.
lanes_f row_after_lens(const rotation_record &rec, bool skip_lens, const row_before_lens &a, lanes_f big_r)
{
    const lanes_f scaled = narrow_mask(a.off_centre) ? a.numer * big_r / a.r : 0.0f;
    if (skip_lens)
        return narrow(rec.rotate_cos * widen(scaled) - rec.rotate_sin * widen(a.xu));
    return scaled;
}

// Points c and c + 1 of a row, or c twice where c + 1 is not in it.
lanes_f pair_at(const float *a, int32_t c, int32_t last)
{
    if (c + 1 >= last)
        return lanes_f{a[c], a[c]};
    lanes_f v;
    std::memcpy(&v, a + c, sizeof v);
    return v;
}

// The first stage over pairs of points from `first`, with the lens map
// skipped or not (a choice per call, not per pair).
template <bool skip_lens>
void turn_pairs_to_source(const rotation_record &rec, const pitch_terms &p, float f, const float *xs,
                          const float *ys, int32_t first, int32_t last, int32_t pairs, row_before_lens *before,
                          lanes_f *r)
{
    each_pair(pairs, [&](int32_t k) {
        const int32_t c = first + 2 * k;
        before[k] = turn_to_source<skip_lens>(rec, p, f, pair_at(xs, c, last), pair_at(ys, c, last));
        r[k] = before[k].r;
    });
}

} // namespace

// Stage by stage over the points: each point's chain of divisions and arc
// tangent is long, and the points of a stage do not wait for one another.
void candidate_rows_along(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens,
                          float f, const float *xs, const float *ys, int32_t from, int32_t end, float *rows)
{
    constexpr int32_t max_pairs = max_grid_cols / 2;
    row_before_lens before[max_pairs];
    lanes_f r[max_pairs];
    lanes_f big_r[max_pairs];
    for (int32_t first = from; first < end; first += 2 * max_pairs) {
        const int32_t last = end - first > 2 * max_pairs ? first + 2 * max_pairs : end;
        const int32_t pairs = (last - first + 1) / 2;
        if (skip_lens)
            turn_pairs_to_source<true>(rec, p, f, xs, ys, first, last, pairs, before, r);
        else
            turn_pairs_to_source<false>(rec, p, f, xs, ys, first, last, pairs, before, r);
        lens_to_image_pairs(lens, f, r, big_r, pairs);
        each_pair(pairs, [&](int32_t k) {
            const int32_t c = first + 2 * k;
            const lanes_f two = row_after_lens(rec, skip_lens, before[k], big_r[k]);
            if (c + 1 < last) {
                std::memcpy(rows + c, &two, sizeof two);
            } else {
                rows[c] = two[0];
            }
        });
    }
}

static_assert(sizeof(pitch_terms) == 2 * sizeof(float), "a point's pitch terms are two floats");

void rows_without_pitch(const pitch_terms *p, const double *src_y, int32_t n, float *q)
{
    each_pair(n / 2, [&](int32_t k) {
        const int32_t i = 2 * k;
        lanes_f4 terms; // ftp, tpf of point i, then of point i + 1
        std::memcpy(&terms, p + i, sizeof terms);
        lanes_d y;
        std::memcpy(&y, src_y + i, sizeof y);
        const lanes_d ftp = widen(__builtin_shufflevector(terms, terms, 0, 2));
        const lanes_d tpf = widen(__builtin_shufflevector(terms, terms, 1, 3));
        const lanes_f two = narrow((y - ftp) / (y * tpf + 1.0));
        std::memcpy(q + i, &two, sizeof two);
    });
    if (n > 0 && n % 2 != 0)
        q[n - 1] = row_without_pitch(p[n - 1], src_y[n - 1]);
}

float candidate_row(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens,
                    float f, float xs, float ys)
{
    const row_before_lens a = skip_lens ? turn_to_source<true>(rec, p, f, lanes_f{xs, xs}, lanes_f{ys, ys})
                                        : turn_to_source<false>(rec, p, f, lanes_f{xs, xs}, lanes_f{ys, ys});
    return row_after_lens(rec, skip_lens, a, lens_to_image_lanes(lens, f, a.r))[0];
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
