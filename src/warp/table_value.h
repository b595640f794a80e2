// The fixed-point format of the warp tables' elements, and the buffers the
// application gives for the two tables.
#pragma once

#include <cstdint>

// A displacement in pixels as a table element: 1/16 pixel, truncated toward
// zero, low 16 bits kept (values beyond the int16 range wrap).
int16_t to_table_value(double displacement);

// The application's two table buffers, given at set-up; either may be null,
// and that table is then left out.
struct table_buffers {
    int16_t *hor_table;
    int16_t *ver_table;
};
