// The fixed-point format of the warp tables' elements.
#pragma once

#include <cstdint>

// A displacement in pixels as a table element: 1/16 pixel, truncated toward
// zero, low 16 bits kept (values beyond the int16 range wrap).
int16_t to_table_value(double displacement);
