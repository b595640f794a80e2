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

// The vertical grid's points in the ideal picture, kept from frame to frame:
// they depend only on the grid, the output scale and the lens, and cost a
// tangent each. A row is reused while the values it was found from stay the
// same; reset_warp_points and a new set-up empty it.
struct ideal_point_row {
    bool valid;
    bool skip_lens;
    float scale_x;
    float scale_y;
    float f;
    int32_t cols;
    float max_x; // largest |x| and |y| of the row
    float max_y;
    float x[max_grid_cols];
    float y[max_grid_cols];
};

using ideal_point_cache = ideal_point_row[max_grid_rows];
