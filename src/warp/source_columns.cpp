#include "warp/source_columns.h"

#include "shared/float_lanes.h"
#include "warp/lens_lanes.h"

namespace {

constexpr int32_t max_pairs = max_grid_cols / 2;

// Lanes i and j of an array of doubles.
lanes_d pair_of(const double *a, int32_t i, int32_t j)
{
    return lanes_d{a[i], a[j]};
}

// What one stage leaves for the next, per pair of points.
struct pair_state {
    lanes_f xf;
    lanes_f v;
    lanes_mask_d off_centre;
};

} // namespace

// Each stage runs over every pair before the next starts: a point's chain of
// divisions is long, and the pairs of a stage do not wait for one another.
void lens_source_columns(const lens_lut &lens, float ff, float scale_x, const column_batch &in, double *column)
{
    const int32_t n = in.count < max_grid_cols ? in.count : max_grid_cols;
    const int32_t pairs = (n + 1) / 2;
    const double f = ff;
    pair_state st[max_pairs];
    lanes_f r[max_pairs] = {}; // the stage's radius, 1 where it is not above the tolerance
    lanes_f big_r[max_pairs]; // its lens conversion
    lanes_f vi[max_pairs];
    lanes_f u[max_pairs];
    lanes_d s_y[max_pairs]; // the source row scaled by the lens correction, in double
    lanes_f w[max_pairs];

    // Into the ideal picture first. A lane at the centre takes radius 1 in
    // the conversion, which its result then ignores. An odd last point fills
    // both lanes.
    for (int32_t p = 0; p < pairs; ++p) {
        const int32_t i = 2 * p;
        const int32_t j = i + 1 < n ? i + 1 : i;
        const lanes_d xs = pair_of(in.x, i, j) * static_cast<double>(scale_x);
        const lanes_f xf = narrow(xs);
        const lanes_f q{in.q[i], in.q[j]};
        const lanes_f v = narrow((widen(q) - pair_of(in.sr, i, j) * xs) / pair_of(in.cr, i, j)); // xs unrounded
        const lanes_f r1 = sqrt_lanes(xf * xf + v * v); // float products and sum
        const lanes_mask_d off_centre = radius_above_zero(r1);
        st[p] = {xf, v, off_centre};
        r[p] = narrow_mask(off_centre) ? r1 : 1.0f;
    }
    lens_to_ideal_pairs(lens, ff, r, big_r, pairs);

    // Yaw added by the tangent addition rule, scaled by f; then the roll
    // turns the ideal point, whose row is the source row scaled by the lens
    // correction.
    for (int32_t p = 0; p < pairs; ++p) {
        const int32_t i = 2 * p;
        const int32_t j = i + 1 < n ? i + 1 : i;
        const pair_state &a = st[p];
        const lanes_mask_f off_centre_f = narrow_mask(a.off_centre);
        // Both coordinates scaled by one division of four lanes.
        const lanes_f4 scaled = join(big_r[p] * a.xf, big_r[p] * a.v) / join(r[p], r[p]);
        const lanes_f xi = off_centre_f ? low_pair(scaled) : 0.0f;
        vi[p] = off_centre_f ? high_pair(scaled) : 0.0f;
        s_y[p] = (a.off_centre ? widen(big_r[p]) / widen(r[p]) : 0.0) * pair_of(in.y, i, j);
        const lanes_d xid = widen(xi);
        const lanes_d ty = pair_of(in.ty, i, j);
        u[p] = narrow((xid + f * ty) / (1.0 - ty * xid / f));
    }
    for (int32_t p = 0; p < pairs; ++p) {
        const int32_t i = 2 * p;
        const int32_t j = i + 1 < n ? i + 1 : i;
        w[p] = narrow((widen(u[p]) + pair_of(in.sr, i, j) * s_y[p]) / pair_of(in.cr, i, j));
        const lanes_f r2 = sqrt_lanes(w[p] * w[p] + vi[p] * vi[p]); // float products and sum
        const lanes_mask_d off_centre = radius_above_zero(r2);
        r[p] = narrow_mask(off_centre) ? r2 : 1.0f;
        st[p].off_centre = off_centre;
    }

    // Back into the lens-projected picture.
    lens_to_image_pairs(lens, ff, r, big_r, pairs);
    for (int32_t p = 0; p < pairs; ++p) {
        const lanes_d c = st[p].off_centre ? widen(w[p] * big_r[p] / r[p]) : 0.0; // float
        column[2 * p] = c[0];
        if (2 * p + 1 < n)
            column[2 * p + 1] = c[1];
    }
}

double lens_source_column(const lens_lut &lens, float ff, float scale_x, double ty, double sr, double cr, double x,
                          double y, float q)
{
    column_batch one;
    one.count = 1;
    one.x[0] = x;
    one.y[0] = y;
    one.q[0] = q;
    one.ty[0] = ty;
    one.sr[0] = sr;
    one.cr[0] = cr;
    double column;
    lens_source_columns(lens, ff, scale_x, one, &column);
    return column;
}
