#include "warp/source_columns.h"

#include <cstring>

#include "shared/float_lanes.h"
#include "warp/lens_lanes.h"

namespace {

constexpr int32_t max_pairs = max_batch_points / 2;

// Pair p of an array: entries 2p and 2p + 1, in one load.
lanes_d pair_of(const double *a, int32_t p)
{
    lanes_d v;
    std::memcpy(&v, a + 2 * p, sizeof v);
    return v;
}
lanes_f pair_of(const float *a, int32_t p)
{
    lanes_f v;
    std::memcpy(&v, a + 2 * p, sizeof v);
    return v;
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
    const int32_t n = in.count < max_batch_points ? in.count : max_batch_points;
    const int32_t pairs = (n + 1) / 2;
    const double f = ff;
    pair_state st[max_pairs];
    lanes_f r[max_pairs]; // the stage's radius, 1 where it is not above the tolerance
    lanes_f big_r[max_pairs]; // its lens conversion
    lanes_f w[max_pairs];

    // Into the ideal picture first. A lane at the centre takes radius 1 in
    // the conversion, which its result then ignores. An odd last point fills
    // both lanes (pad_to_pairs).
    each_pair(pairs, [&](int32_t p) {
        const lanes_d xs = pair_of(in.x, p) * static_cast<double>(scale_x);
        const lanes_f xf = narrow(xs);
        const lanes_f q = pair_of(in.q, p);
        const lanes_f v = narrow((widen(q) - pair_of(in.sr, p) * xs) / pair_of(in.cr, p)); // xs unrounded
        const lanes_f r1 = sqrt_lanes(xf * xf + v * v); // float products and sum
        const lanes_mask_d off_centre = radius_above_zero(r1);
        st[p] = {xf, v, off_centre};
        r[p] = narrow_mask(off_centre) ? r1 : 1.0f;
    });
    lens_to_ideal_pairs(lens, ff, r, big_r, pairs);

    // Yaw added by the tangent addition rule, scaled by f; then the roll
    // turns the ideal point, whose row is the source row scaled by the lens
    // correction, and the turned point's radius is taken. One pass: no lens
    // conversion lies between the two, and two pairs' chains per turn keep
    // the in-order core as busy as two shorter passes did.
    each_pair(pairs, [&](int32_t p) {
        const pair_state &a = st[p];
        const lanes_mask_f off_centre_f = narrow_mask(a.off_centre);
        // Both coordinates scaled by one division of four lanes.
        const lanes_f4 scaled = join(big_r[p] * a.xf, big_r[p] * a.v) / join(r[p], r[p]);
        const lanes_f xi = off_centre_f ? low_pair(scaled) : 0.0f;
        const lanes_f vi = off_centre_f ? high_pair(scaled) : 0.0f;
        const lanes_d s_y = (a.off_centre ? widen(big_r[p]) / widen(r[p]) : 0.0) * pair_of(in.y, p);
        const lanes_d xid = widen(xi);
        const lanes_d ty = pair_of(in.ty, p);
        const lanes_f u = narrow((xid + f * ty) / (1.0 - ty * xid / f));
        w[p] = narrow((widen(u) + pair_of(in.sr, p) * s_y) / pair_of(in.cr, p));
        const lanes_f r2 = sqrt_lanes(w[p] * w[p] + vi * vi); // float products and sum
        const lanes_mask_d off_centre = radius_above_zero(r2);
        r[p] = narrow_mask(off_centre) ? r2 : 1.0f;
        st[p].off_centre = off_centre;
    });

    // Back into the lens-projected picture.
    lens_to_image_pairs(lens, ff, r, big_r, pairs);
    each_pair(pairs, [&](int32_t p) {
        const lanes_d c = st[p].off_centre ? widen(w[p] * big_r[p] / r[p]) : 0.0; // float
        std::memcpy(column + 2 * p, &c, sizeof c); // an odd count's padding lane too
    });
}

void pad_to_pairs(column_batch &batch)
{
    const int32_t n = batch.count;
    if (n <= 0 || n >= max_batch_points || n % 2 == 0)
        return;
    batch.x[n] = batch.x[n - 1];
    batch.y[n] = batch.y[n - 1];
    batch.q[n] = batch.q[n - 1];
    batch.ty[n] = batch.ty[n - 1];
    batch.sr[n] = batch.sr[n - 1];
    batch.cr[n] = batch.cr[n - 1];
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
    pad_to_pairs(one);
    double column[2];
    lens_source_columns(lens, ff, scale_x, one, column);
    return column[0];
}
