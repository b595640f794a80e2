#include "warp/table_grid.h"

#include <cstdio>

#include "utils_log.h"

namespace {

// Coarsest spacing the warper takes.
constexpr int32_t largest_spacing = 512;
// Cells per grid row and column: a wide picture may use the whole 64 columns.
constexpr int32_t narrow_max_cols = 31;
constexpr int32_t wide_max_cols = max_grid_cols - 1;
constexpr int32_t max_row_cells = max_grid_rows - 1;
// Finest spacings: 16 pixels, except for the vertical table's columns (32).
constexpr int32_t fine_min_spacing = 16;
constexpr int32_t ver_min_col_spacing = 32;

// Spacing and count of one direction of a grid. Returns 0; -1 with count = -1
// when no spacing fits; -1 with count below 1 for a non-positive length.
int32_t fit_direction(int32_t length, int32_t max_cells, int32_t min_spacing, int32_t &spacing,
                      int32_t &count)
{
    const int32_t s = get_grid_spacing(length, max_cells, min_spacing);
    if (s < 0) {
        count = -1;
        return -1;
    }
    spacing = s;
    count = grid_point_count(length, s);
    return count < 1 ? -1 : 0;
}

// The spacing is at least length / max_cells, so count <= max_cells + 1 fits
// the position arrays.
void place_points(double origin, int32_t spacing, int32_t count, double *positions)
{
    for (int32_t i = 0; i < count; ++i)
        positions[i] = origin + static_cast<double>(i * spacing); // integer offset, then double
}

} // namespace

uint8_t grid_spacing_code(int32_t spacing)
{
    switch (spacing) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 32:
        return 2;
    case 64:
        return 3;
    case 128:
        return 4;
    default:
        // Deliberately on standard output, not through the logging facility.
        std::printf("NOT supported spacing [%d]. Use 'spacing of 32 pixels'!\n", spacing);
        return 2;
    }
}

int32_t get_grid_spacing(int32_t length, int32_t max_cells, int32_t min_spacing)
{
    if (max_cells < 1)
        return -1;
    // Rounded up as "one more when there is a remainder"; for a negative
    // length that gives 1 rather than the ceiling, and the trace shows it.
    int32_t max_grid_spacing = length / max_cells;
    if (max_grid_spacing * max_cells != length)
        ++max_grid_spacing;
    log_trace("get_grid_spacing", "max_grid_spacing %d = %d / %d\n", max_grid_spacing, length, max_cells);
    // Equality admitted: a max_grid_spacing of exactly 32 keeps 32.
    for (int32_t s = min_spacing < 1 ? 1 : min_spacing; s <= largest_spacing; s *= 2)
        if (s >= max_grid_spacing)
            return s;
    log_error("get_grid_spacing", "grid is too large.\n");
    return -1;
}

int32_t grid_point_count(int32_t length, int32_t spacing)
{
    if (length <= 0 || spacing <= 0)
        return 0;
    // ceil(length / spacing) + 1 without forming length + spacing - 1, which
    // could overflow near INT32_MAX.
    return (length - 1) / spacing + 2;
}

int32_t config_ver_table_grid(const frame_window &picture, table_grid &grid, bool wide_picture)
{
    if (fit_direction(picture.width, wide_picture ? wide_max_cols : narrow_max_cols, ver_min_col_spacing,
                      grid.grid_width, grid.cols) != 0)
        return -1;
    if (fit_direction(picture.height, max_row_cells, fine_min_spacing, grid.grid_height, grid.rows) != 0)
        return -1;
    // Only now: a failure in either direction leaves both position arrays alone.
    place_points(picture.left, grid.grid_width, grid.cols, grid.col_pos);
    place_points(picture.top, grid.grid_height, grid.rows, grid.row_pos);
    return 0;
}

int32_t config_hor_table_grid(const frame_window &picture, table_grid &grid, bool wide_picture)
{
    if (fit_direction(picture.width, wide_picture ? wide_max_cols : narrow_max_cols, fine_min_spacing,
                      grid.grid_width, grid.cols) != 0)
        return -1;
    place_points(picture.left, grid.grid_width, grid.cols, grid.col_pos);
    return 0;
}
