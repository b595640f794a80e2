/*
 * Sizes a table from its descriptor, clipped to the buffer, and finds its largest displacement.
 */
#include "warp_report.h"

#include <algorithm>
#include <cstdlib>

size_t table_elements(const warp_table_info &info, size_t capacity)
{
    return std::min(static_cast<size_t>(info.rows) * info.cols, capacity);
}

double max_displacement_px(const int16_t *table, size_t elements)
{
    int largest = 0;
    // Widening to int first lets -32768 become 32768, or 2048 pixels; a table without elements
    // gives 0.
    for (size_t i = 0; i < elements; ++i)
        largest = std::max(largest, std::abs(static_cast<int>(table[i])));
    return largest / 16.0;
}

table_report report_table(const warp_table_info &info, const int16_t *table, size_t capacity)
{
    table_report r{info.enable, info.rows, info.cols, std::nullopt};
    if (info.enable == 1)
        r.max_displacement_px = max_displacement_px(table, table_elements(info, capacity));
    return r;
}
