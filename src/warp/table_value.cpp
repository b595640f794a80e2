#include "warp/table_value.h"

#include "shared/saturate.h"

int16_t to_table_value(double displacement)
{
    // A displacement beyond the int64 range (or NaN) is garbage either way:
    // it is pinned to that range before the low 16 bits are taken.
    const int64_t whole = saturating_trunc<int64_t>(displacement * 16.0);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFFu));
}
