/*
 * Puts the warp's working points back to their starting state, with positions taken from the
 * already fitted grids and source results zeroed.
 */
#include "warp/warp_state.h"

#include <cstring>

void reset_warp_points(warp_state &warp)
{
    std::memset(static_cast<void *>(warp.hor_points), 0, sizeof warp.hor_points);
    std::memset(static_cast<void *>(warp.ver_points), 0, sizeof warp.ver_points);
    // Zeroed rows have valid false, so no ideal row is reused.
    std::memset(static_cast<void *>(warp.ideal_points), 0, sizeof warp.ideal_points);
    for (int r = 0; r < max_grid_rows; ++r) {
        for (int c = 0; c < max_grid_cols; ++c) {
            warp.hor_points[r][c].x = warp.hor_grid.col_pos[c];
            warp.ver_points[r][c].x = warp.ver_grid.col_pos[c];
            warp.ver_points[r][c].y = warp.ver_grid.row_pos[r];
        }
    }
}
