// The fixed-point format of the warp tables' elements, and the buffers the
// application gives for the two tables.
#pragma once

#include <cstdint>

#include "shared/float_lanes.h"
#include "shared/saturate.h"

// A displacement in pixels as a table element: 1/16 pixel, truncated toward
// zero, low 16 bits kept (values beyond the int16 range wrap). Inline: it
// runs once per table element.
inline int16_t to_table_value(double displacement)
{
    // A displacement beyond the int64 range (or NaN) is garbage either way:
    // it is pinned to that range before the low 16 bits are taken.
    const int64_t whole = saturating_trunc<int64_t>(displacement * 16.0);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFFu));
}

// to_table_value of two displacements, into out[0] and out[1]. Within the
// int32 range truncating to int32 keeps the same low 16 bits as truncating
// to int64; a pair with a lane outside it (or NaN) takes the scalar path.
inline void to_table_values(lanes_d displacement, int16_t *out)
{
    typedef int32_t lanes_i __attribute__((vector_size(8)));
    const lanes_d v = displacement * 16.0;
    if (all_lanes(lanes_detail::magnitude(v) < 2147483648.0)) { // NaN fails
        const lanes_i whole = __builtin_convertvector(v, lanes_i);
        out[0] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole[0]) & 0xFFFFu));
        out[1] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole[1]) & 0xFFFFu));
        return;
    }
    out[0] = to_table_value(displacement[0]);
    out[1] = to_table_value(displacement[1]);
}

// The application's two table buffers, given at set-up; either may be null,
// and that table is then left out.
struct table_buffers {
    int16_t *hor_table;
    int16_t *ver_table;
};
