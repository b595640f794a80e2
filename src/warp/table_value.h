// The fixed-point format of the warp tables' elements, and the buffers the
// application gives for the two tables.
#pragma once

#include <cstdint>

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

// The application's two table buffers, given at set-up; either may be null,
// and that table is then left out.
struct table_buffers {
    int16_t *hor_table;
    int16_t *ver_table;
};
