// The lens conversions of lens_model.h for two radii at a time; each lane
// gives exactly what the scalar conversion gives.
#pragma once

#include "shared/float_lanes.h"
#include "shared/tolerance.h"
#include "warp/lens_model.h"

// lens_to_ideal of each lane.
inline lanes_f lens_to_ideal_lanes(const lens_lut &lens, float f, lanes_f r)
{
    const lanes_f fv{f, f};
    if (lens.lens_mode == EIS_LENS_MODE_TABLE) {
        // Rounded to float as a pair of doubles: GCC 12 on x86-64 drops the
        // rounding of a float pair built from converted doubles when the pair
        // is widened again.
        const lanes_f theta = narrow(lanes_d{lut_angle_at_radius(lens, r[0]), lut_angle_at_radius(lens, r[1])});
        return fv * tan_lanes(theta);
    }
    return fv * tan_lanes(r / fv);
}

// lens_to_image of each lane.
inline lanes_f lens_to_image_lanes(const lens_lut &lens, float f, lanes_f r)
{
    const lanes_f fv{f, f};
    const lanes_f theta = atan_lanes(r / fv);
    if (lens.lens_mode == EIS_LENS_MODE_TABLE)
        return lanes_f{lut_radius_at_angle(lens, theta[0]), lut_radius_at_angle(lens, theta[1])};
    return fv * theta;
}

// Lanes whose radius, widened, lies above the comparison tolerance.
inline lanes_mask_d radius_above_zero(lanes_f r)
{
    return widen(r) > compare_tolerance;
}

namespace lens_lanes_detail {

// big_r[p] = convert(r[p]) over pairs r[0 .. pairs - 1]. With the
// equidistant lens the pass is f times `pending` of r / f, which calls no
// function, so that its constants stay in registers; a pass with a lane the
// vector function leaves to the scalar one (rare) is run again pair by pair
// with `convert`. The table lens looks its angles up out of line anyway.
template <typename Convert, typename Pending>
void convert_pairs(const lens_lut &lens, float f, const lanes_f *r, lanes_f *big_r, int32_t pairs, Convert convert,
                   Pending pending)
{
    if (lens.lens_mode != EIS_LENS_MODE_TABLE) {
        const lanes_f fv{f, f};
        lanes_mask_f exact_all{-1, -1};
        each_pair(pairs, [&](int32_t p) {
            lanes_mask_f exact;
            big_r[p] = fv * pending(r[p] / fv, exact);
            exact_all &= exact;
        });
        if (both_lanes(exact_all))
            return;
    }
    for (int32_t p = 0; p < pairs; ++p)
        big_r[p] = convert(r[p]);
}

} // namespace lens_lanes_detail

// lens_to_ideal_lanes of pairs r[0 .. pairs - 1] into big_r.
inline void lens_to_ideal_pairs(const lens_lut &lens, float f, const lanes_f *r, lanes_f *big_r, int32_t pairs)
{
    lens_lanes_detail::convert_pairs(
        lens, f, r, big_r, pairs, [&](lanes_f x) { return lens_to_ideal_lanes(lens, f, x); },
        [](lanes_f x, lanes_mask_f &exact) { return tan_lanes_pending(x, exact); });
}

// lens_to_image_lanes of pairs r[0 .. pairs - 1] into big_r.
inline void lens_to_image_pairs(const lens_lut &lens, float f, const lanes_f *r, lanes_f *big_r, int32_t pairs)
{
    lens_lanes_detail::convert_pairs(
        lens, f, r, big_r, pairs, [&](lanes_f x) { return lens_to_image_lanes(lens, f, x); },
        [](lanes_f x, lanes_mask_f &exact) { return atan_lanes_pending(x, exact); });
}
