// Layout of a warp table's grid: spacing, count and positions of its columns
// and rows, and the 4-bit code in which the warp descriptor states a spacing.
#pragma once

#include <cstdint>

#include "shared/frame_window.h"

constexpr int max_grid_cols = 64;
constexpr int max_grid_rows = 48;

struct table_grid {
    int32_t grid_width;            // column spacing, pixels
    int32_t grid_height;           // row spacing, pixels
    int32_t rows;                  // -1 after an oversize failure vertically
    int32_t cols;                  // -1 after an oversize failure horizontally
    double col_pos[max_grid_cols]; // from the picture centre, to the right
    double row_pos[max_grid_rows]; // from the picture centre, downwards
};

// Spacing code of the warper (8 -> 0 ... 128 -> 4). Any other spacing prints
// a notice on standard output and yields 2 (32 pixels).
uint8_t grid_spacing_code(int32_t spacing);

// The spacing rule for one direction, used at set-up for both tables and per
// frame for the horizontal table's rows: traces max_grid_spacing = length /
// max_cells rounded up and returns the smallest power of two from min_spacing
// up to 512 that is not below it. Returns -1 when even 512 is too small
// (logged as "grid is too large."; the caller marks its count -1) and, without
// a message, when max_cells is below 1. Any length is taken (0 gives
// min_spacing); rejecting a non-positive length is the caller's business.
int32_t get_grid_spacing(int32_t length, int32_t max_cells, int32_t min_spacing);

// Grid points over length pixels with the given spacing: ceil(length /
// spacing) + 1, or a value below 1 for a non-positive length.
int32_t grid_point_count(int32_t length, int32_t spacing);

// Fits the vertical table's grid (columns and rows) over picture; only width,
// height, top and left are read. Returns 0, or -1 on failure: a direction that
// needs a spacing above 512 gets count -1, a non-positive length fails without
// a message, and no position is written on any failure.
int32_t config_ver_table_grid(const frame_window &picture, table_grid &grid, bool wide_picture);

// Fits the horizontal table's grid columns over picture; rows are placed per
// frame elsewhere and left untouched here. Returns 0, or -1 on failure.
int32_t config_hor_table_grid(const frame_window &picture, table_grid &grid, bool wide_picture);
