// Working points of the two warp tables: 48 rows of 64 points each, row r
// starting at point r * 64 whatever the number of columns in use.
#pragma once

#include "warp/table_grid.h"

struct warp_point {
    double x;     // column position (both grids)
    double y;     // row position (vertical grid) / source row (horizontal grid)
    double src_x; // source column (horizontal grid)
    double src_y; // source row (vertical grid) / input row used for src_x (horizontal)
};

using warp_point_grid = warp_point[max_grid_rows][max_grid_cols];
