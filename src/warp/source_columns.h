// The source column of main-picture points when the main picture is
// lens-projected: the chain that the horizontal table and the provisional
// columns of the vertical pass share, evaluated for a row of points at once.
#pragma once

#include <cstdint>

#include "warp/lens_model.h"
#include "warp/table_grid.h"

// Points of up to two grid rows at once: each call of lens_source_columns
// sets up its constants and stages once, and two rows of an odd number of
// columns make whole pairs.
constexpr int32_t max_batch_points = 2 * max_grid_cols;

// The points of a batch: each point's main-picture column x, its source row
// y, that row with the pitch removed q (pixels, from the optical centre), and
// the rotation terms it is turned by: tan(yaw), sin(rotate), cos(rotate).
struct column_batch {
    int32_t count;
    double x[max_batch_points];
    double y[max_batch_points];
    float q[max_batch_points];
    double ty[max_batch_points];
    double sr[max_batch_points];
    double cr[max_batch_points];
};

// The source columns of the batch's points, in column[0 .. count). ff is the
// focal length, scale_x the EIS output width over the main width. The points
// are read and written in pairs: an odd count needs the last point once more
// after it (pad_to_pairs), and column room for count + 1 (max_batch_points
// holds any).
void lens_source_columns(const lens_lut &lens, float ff, float scale_x, const column_batch &in, double *column);

// Repeats an odd batch's last point after it, for lens_source_columns.
void pad_to_pairs(column_batch &batch);

// One point through the same chain.
double lens_source_column(const lens_lut &lens, float ff, float scale_x, double ty, double sr, double cr, double x,
                          double y, float q);
