// Two independent values at a time in one vector register (SSE2 on x86-64,
// NEON on aarch64), through GCC's vector extensions. Each lane performs the
// IEEE operations of the scalar code, in the same order, so a lane's result
// is bit for bit the scalar result.
//
// tan_lanes and atan_lanes return exactly tan_f and atan_f (the double
// function rounded once to float): they evaluate in double, where the
// result is within far less than 2^-40 of the exact value, and round to
// float only where every value within 2^-40 of it rounds alike; any other
// lane, and an argument outside the range they reduce, takes the scalar
// function. bench/lanes_check compares them (and sqrt_lanes) with the
// scalar functions on every float.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "shared/float_math.h"

// body(p) for p = 0 .. pairs - 1, in order: a loop over the pairs of a row,
// two pairs per turn on aarch64. An in-order core (Cortex-A53/A55) runs one
// pair's chain of divisions and polynomial steps back to back; with two in
// one turn the scheduler interleaves two independent chains. Written out
// rather than unrolled by the compiler, the turn keeps one index for both
// and no first turn is peeled off. Out-of-order cores overlap the turns
// themselves.
template <typename Body>
inline void each_pair(int32_t pairs, Body body)
{
    int32_t p = 0;
#if defined(__aarch64__)
    for (; p + 1 < pairs; p += 2) {
        body(p);
        body(p + 1);
    }
#endif
    for (; p < pairs; ++p)
        body(p);
}

typedef float lanes_f __attribute__((vector_size(8)));
typedef double lanes_d __attribute__((vector_size(16)));
typedef int32_t lanes_mask_f __attribute__((vector_size(8)));  // a float lane's mask: 0 or -1
typedef int64_t lanes_mask_d __attribute__((vector_size(16))); // a double lane's mask: 0 or -1
// Two float pairs in one full register, for the float operations that two
// pairs of a chain do alike (one division in place of two).
typedef float lanes_f4 __attribute__((vector_size(16)));

inline lanes_f4 join(lanes_f low, lanes_f high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
inline lanes_f low_pair(lanes_f4 x)
{
    return __builtin_shufflevector(x, x, 0, 1);
}
inline lanes_f high_pair(lanes_f4 x)
{
    return __builtin_shufflevector(x, x, 2, 3);
}

// One conversion instruction for both lanes; GCC 12 lowers the generic
// conversion of a float pair lane by lane (two scalar conversions and an
// insert, on both architectures).
inline lanes_d widen(lanes_f x)
{
#if defined(__SSE2__)
    return reinterpret_cast<lanes_d>(_mm_cvtps_pd(reinterpret_cast<__m128>(join(x, x))));
#elif defined(__ARM_NEON)
    return reinterpret_cast<lanes_d>(vcvt_f64_f32(reinterpret_cast<float32x2_t>(x)));
#else
    return __builtin_convertvector(x, lanes_d);
#endif
}
inline lanes_f narrow(lanes_d x)
{
    return __builtin_convertvector(x, lanes_f);
}
inline lanes_mask_f narrow_mask(lanes_mask_d m)
{
    return __builtin_convertvector(m, lanes_mask_f);
}
inline bool any_lane(lanes_mask_d m)
{
    return (m[0] | m[1]) != 0;
}
inline bool all_lanes(lanes_mask_d m)
{
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 3; // the two sign bits, no lane extraction
#else
    return (m[0] & m[1]) != 0;
#endif
}

// sqrt_f of each lane: the vector instruction is the same correctly rounded
// IEEE square root, without the error-number path of the scalar call (and
// on a small in-order core about half the time of the double one).
inline lanes_f sqrt_lanes(lanes_f x)
{
#if defined(__SSE2__)
    return low_pair(reinterpret_cast<lanes_f4>(_mm_sqrt_ps(reinterpret_cast<__m128>(join(x, x)))));
#elif defined(__ARM_NEON)
    return reinterpret_cast<lanes_f>(vsqrt_f32(reinterpret_cast<float32x2_t>(x)));
#else
    return lanes_f{sqrt_f(x[0]), sqrt_f(x[1])};
#endif
}

namespace lanes_detail {

constexpr int64_t sign_bit = INT64_MIN;

inline lanes_d magnitude(lanes_d x)
{
    return reinterpret_cast<lanes_d>(reinterpret_cast<lanes_mask_d>(x) & ~sign_bit);
}
// x with its sign flipped in the lanes where s has its sign bit set.
inline lanes_d with_sign_of(lanes_d x, lanes_d s)
{
    return reinterpret_cast<lanes_d>(reinterpret_cast<lanes_mask_d>(x) ^
                                     (reinterpret_cast<lanes_mask_d>(s) & sign_bit));
}
// Lanes whose double value rounds to one float over the whole interval of
// relative width 2^-40 around it.
inline lanes_mask_f rounds_safely(lanes_d v)
{
    const lanes_d spread = magnitude(v) * 0x1p-40;
    return narrow(v - spread) == narrow(v + spread);
}

} // namespace lanes_detail

// The vector part of tan_lanes: the result in the lanes where `exact` comes
// back set (-1), nothing in the others. A loop over many pairs that calls no
// scalar function keeps its constants in registers (on aarch64 each is
// otherwise loaded anew, two instructions, after every possible call).
inline lanes_f tan_lanes_pending(lanes_f xf, lanes_mask_f &exact)
{
    using namespace lanes_detail;
    const lanes_d x = widen(xf);
    const lanes_d ax = magnitude(x);
    // Above pi/4 the tangent is the reciprocal of the tangent of pi/2 - ax;
    // pi/2 - ax is exact in its high part (ax is a float within a factor of
    // two of pi/2), and the low part of pi/2 is added after.
    const lanes_mask_d reflected = ax > 0.78539816339744830962;
    const lanes_d y = reflected ? (1.57079632679489655800 - ax) + 6.12323399573676603587e-17 : ax;
    const lanes_d z = y * y;
    const lanes_d p = (z * -1.30936939181383777646e4 + 1.15351664838587416140e6) * z - 1.79565251976484877988e7;
    const lanes_d q =
        (((z + 1.36812963470692954678e4) * z - 1.32089234440210967447e6) * z + 2.50083801823357915839e7) * z -
        5.38695755929454629881e7;
    // tan(y) = y + y z p / q, or its reciprocal: one division, the
    // operands swapped where reflected.
    const lanes_d num = y * q + y * (z * p);
    const lanes_d t = (reflected ? q : num) / (reflected ? num : q);
    // Up to 2.0 the reduced argument stays within pi/4 of zero; NaN fails
    // the comparison.
    exact = narrow_mask(ax < 2.0) & rounds_safely(t);
    return narrow(with_sign_of(t, x));
}

// Both lanes' masks set.
inline bool both_lanes(lanes_mask_f m)
{
    return (m[0] & m[1]) != 0;
}

inline lanes_f tan_lanes(lanes_f xf)
{
    lanes_mask_f exact;
    lanes_f result = tan_lanes_pending(xf, exact);
    if (!both_lanes(exact)) {
        for (int i = 0; i < 2; ++i)
            if (!exact[i])
                result[i] = tan_f(xf[i]);
    }
    return result;
}

// The vector part of atan_lanes, as tan_lanes_pending.
inline lanes_f atan_lanes_pending(lanes_f xf, lanes_mask_f &exact)
{
    using namespace lanes_detail;
    const lanes_d x = widen(xf);
    const lanes_d ax = magnitude(x);
    // Reduced to within tan(pi/8) of zero: above tan(3 pi/8) by
    // atan(x) = pi/2 - atan(1/x), above 0.66 by atan(x) = pi/4 + atan((x-1)/(x+1)).
    const lanes_mask_d far = ax > 2.41421356237309504880;
    const lanes_mask_d near_one = ~far & (ax > 0.66);
    const lanes_d num = far ? -1.0 : near_one ? ax - 1.0 : ax;
    const lanes_d den = far ? ax : near_one ? ax + 1.0 : 1.0;
    const lanes_d base = far ? 1.57079632679489661923 : near_one ? 0.78539816339744830962 : 0.0;
    const lanes_d low = far ? 6.123233995736765886130e-17 : near_one ? 3.061616997868382943065e-17 : 0.0;
    const lanes_d r = num / den;
    const lanes_d z = r * r;
    const lanes_d p =
        (((z * -8.750608600031904122785e-1 - 1.615753718733365076637e1) * z - 7.500855792314704667340e1) * z -
         1.228866684490136173410e2) * z -
        6.485021904942025371773e1;
    const lanes_d q = ((((z + 2.485846490142306297962e1) * z + 1.650270098316988542046e2) * z +
                        4.328810604912902668951e2) * z +
                       4.853903996359136964868e2) * z +
                      1.945506571482613964425e2;
    const lanes_d t = base + ((r * (z * p / q) + r) + low);
    // Infinity and NaN fail the comparison.
    exact = narrow_mask(ax <= 1.7976931348623157e308) & rounds_safely(t);
    return narrow(with_sign_of(t, x));
}

inline lanes_f atan_lanes(lanes_f xf)
{
    lanes_mask_f exact;
    lanes_f result = atan_lanes_pending(xf, exact);
    if (!both_lanes(exact)) {
        for (int i = 0; i < 2; ++i)
            if (!exact[i])
                result[i] = atan_f(xf[i]);
    }
    return result;
}
