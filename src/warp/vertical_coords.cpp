#include "warp/vertical_coords.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "shared/tolerance.h"
#include "warp/record_search.h"
#include "warp/source_columns.h"
#include "warp/source_rows.h"

namespace {

struct half_bounds {
    double min_row;
    double max_row;
    double min_col;
    double max_col;

    void add_row(double y)
    {
        if (falls_below(y, min_row))
            min_row = y;
        if (exceeds(y, max_row))
            max_row = y;
    }
    void add_col(double x)
    {
        if (falls_below(x, min_col))
            min_col = x;
        if (exceeds(x, max_col))
            max_col = x;
    }
};

// The extent of a half's points in the ideal picture; a NaN turns the
// pruning off.
struct ideal_extent {
    double max_x = 0.0;
    double max_y = 0.0;

    void add(double ax, double ay)
    {
        max_x = ax > max_x || std::isnan(ax) ? ax : max_x;
        max_y = ay > max_y || std::isnan(ay) ? ay : max_y;
    }
};

// The grid positions change only in reset_warp_points, which empties the
// cache; what may change from frame to frame is checked here.
bool row_still_valid(const ideal_point_row &row, const warp_inputs &in, int32_t cols, bool skip_lens)
{
    return row.valid && row.skip_lens == skip_lens && row.cols == cols && row.f == in.frame.focal_length_px &&
           row.scale_x == in.geometry.output_scale_x && row.scale_y == in.geometry.output_scale_y;
}

void find_ideal_row(const warp_inputs &in, const warp_point *points, int32_t cols, bool skip_lens,
                    ideal_point_row &row)
{
    const picture_geometry &g = in.geometry;
    row = {};
    row.skip_lens = skip_lens;
    row.cols = cols;
    row.f = in.frame.focal_length_px;
    row.scale_x = g.output_scale_x;
    row.scale_y = g.output_scale_y;
    ideal_extent extent;
    for (int32_t c = 0; c < cols; ++c) {
        const warp_point &vp = points[c];
        float xs = static_cast<float>(row.scale_x * vp.x);
        float ys = static_cast<float>(row.scale_y * vp.y);
        output_point_in_ideal(in.lens, skip_lens, row.f, xs, ys);
        row.x[c] = xs;
        row.y[c] = ys;
        extent.add(std::fabs(static_cast<double>(xs)), std::fabs(static_cast<double>(ys)));
    }
    row.max_x = static_cast<float>(extent.max_x);
    row.max_y = static_cast<float>(extent.max_y);
    row.valid = true;
}

// The half's rows of the cache, brought up to date, and their extent.
ideal_extent update_ideal_points(const warp_inputs &in, warp_state &warp, int32_t first, int32_t end,
                                 int32_t cols, bool skip_lens)
{
    ideal_extent extent;
    for (int32_t r = first; r < end; ++r) {
        ideal_point_row &row = warp.ideal_points[r];
        if (!row_still_valid(row, in, cols, skip_lens))
            find_ideal_row(in, warp.ver_points[r], cols, skip_lens, row);
        extent.add(row.max_x, row.max_y);
    }
    return extent;
}

// A record's source rows at the points of a grid row, from `from` on.
struct speculation {
    int32_t record = -1;
    float rows[max_grid_cols];
};

void speculate(const record_search_frame &frame, const ideal_point_row &ideal, int32_t record, int32_t from,
               int32_t cols, speculation &s)
{
    s.record = record;
    candidate_rows_along(*frame.lens, frame.records[record], frame.terms[record], frame.skip_lens, frame.f, ideal.x,
                         ideal.y, from, cols, s.rows);
}

// The neighbour of a record on the side of the source row y (count >= 2).
int32_t neighbour_towards(const record_search_frame &frame, int32_t record, float y)
{
    const int32_t above = record + 1 < frame.count ? record + 1 : record - 1;
    const int32_t below = record > 0 ? record - 1 : record + 1;
    return y > frame.records[record].row_y ? above : below;
}

// The record search along one row of the grid; a point's source row
// replaces its previous one in points[c].src_y. The records' rows follow the
// sensor's rows, so the points of a grid row mostly choose the record their
// first point chose: that record's source rows at the other points are
// evaluated first, stage by stage two at a time, and a search that starts
// from it takes the row from there. Where its neighbour may win too (the
// row passes between the two records' rows), the neighbour's rows are
// evaluated the same way, and a point that moves on to it finds them ready.
void search_row(const record_search_frame &frame, const ideal_point_row &ideal, warp_point *points, int32_t cols,
                bool plain, record_choice &choice, int32_t *chosen, pitch_terms *terms)
{
    auto keep = [&](int32_t c) {
        chosen[c] = choice.chosen;
        terms[c] = choice.terms;
        points[c].src_y = choice.row;
    };
    if (plain) {
        for (int32_t c = 0; c < cols; ++c) {
            plain_record_search(frame, ideal.x[c], ideal.y[c], points[c].src_y, choice);
            keep(c);
        }
        return;
    }
    if (cols <= 0)
        return;
    pruned_record_search(frame, ideal.x[0], ideal.y[0], points[0].src_y, choice.chosen, choice);
    keep(0);
    const int32_t first = choice.chosen;
    if (!frame.prunable || first < 0 || first >= frame.count) {
        for (int32_t c = 1; c < cols; ++c) {
            pruned_record_search(frame, ideal.x[c], ideal.y[c], points[c].src_y, choice.chosen, choice);
            keep(c);
        }
        return;
    }
    // When the choice moves on to a record whose rows are not evaluated, the
    // rest of the row is evaluated under that one; a few times per row at
    // most, so that a choice that alternates costs a bounded number of
    // evaluations.
    speculation a, b;
    speculation *lead = &a;  // the guess's rows
    speculation *rival = &b; // a neighbour's, or none
    speculate(frame, ideal, first, 1, cols, *lead);
    int32_t evaluations = 0;
    for (int32_t c = 1; c < cols; ++c) {
        const int32_t guess = choice.chosen;
        if (guess != lead->record && guess == rival->record) {
            std::swap(lead, rival);
        } else if (guess != lead->record && evaluations < 3 && guess >= 0 && guess < frame.count && cols - c >= 4) {
            ++evaluations;
            speculate(frame, ideal, guess, c, cols, *lead);
        }
        if (guess != lead->record) {
            pruned_record_search(frame, ideal.x[c], ideal.y[c], points[c].src_y, guess, choice);
            keep(c);
            continue;
        }
        // Most points: the guess's row alone settles the search.
        const int32_t settled = points_settled_on(frame, guess, lead->rows, c, cols);
        for (; c < settled; ++c) {
            choice.row = lead->rows[c];
            choice.terms = frame.terms[guess];
            keep(c);
        }
        if (c == cols)
            break;
        const int32_t neighbour = neighbour_towards(frame, guess, lead->rows[c]);
        if (neighbour != rival->record && evaluations < 3 && cols - c >= 4) {
            ++evaluations;
            speculate(frame, ideal, neighbour, c, cols, *rival);
        }
        if (neighbour == rival->record)
            pruned_record_search_from_rows(frame, ideal.x[c], ideal.y[c], points[c].src_y, guess, lead->rows[c],
                                           neighbour, rival->rows[c], choice);
        else
            pruned_record_search_from_row(frame, ideal.x[c], ideal.y[c], points[c].src_y, guess, lead->rows[c],
                                          choice);
        keep(c);
    }
}

void compute_half(const warp_inputs &in, const table_grid &ver_grid, warp_state &warp, frame_window &bounds,
                  grid_half half, bool plain)
{
    const int32_t rows = ver_grid.rows;
    const int32_t cols = ver_grid.cols < max_grid_cols ? ver_grid.cols : max_grid_cols;
    const int32_t split = rows >> 1;
    int32_t first = half == grid_half::top ? 0 : split;
    int32_t end = half == grid_half::top ? split : rows;
    if (first < 0)
        first = 0;
    if (end > max_grid_rows)
        end = max_grid_rows;

    const frame_window &premain = in.geometry.premain_size;
    half_bounds b{premain.bottom, premain.top, premain.right, premain.left};
    const float f = in.frame.focal_length_px;
    const bool skip_lens = (in.frame.tuning.filter_flags & EIS_FILTER_SKIP_OUTPUT_LENS_MAP) != 0;
    const lens_lut &lens = in.lens;
    const float scale_x = in.geometry.output_scale_x;

    const ideal_extent extent = update_ideal_points(in, warp, first, end, cols, skip_lens);
    record_search_frame frame;
    prepare_record_search(frame, in, extent.max_x, extent.max_y);

    // The chosen record's pitch terms carry over from point to point, and
    // each search starts from the record the previous point chose.
    record_choice choice{0, 0.0, {0.0f, 0.0f}};
    // Two rows' searches first, then their provisional columns in one batch:
    // each pass is a short chain of divisions and lens conversions per point,
    // and points of a pass do not wait for one another. The bounds take the
    // rows and the columns in grid order all the same (each bound sees its
    // own values only).
    int32_t chosen[max_batch_points];
    pitch_terms terms[max_batch_points];
    double columns[max_batch_points];
    column_batch batch;
    // Every row's points stand at the same columns (reset_warp_points places
    // them): both rows' columns are set once. Only the half's last batch can
    // hold one row, whose padding may overwrite the second row's first
    // column, which is not read after it.
    for (int32_t i = 0; first < end && i < 2 * cols; ++i)
        batch.x[i] = warp.hor_points[first][i % cols].x;
    for (int32_t r = first; r < end; r += 2) {
        const int32_t rows_now = end - r >= 2 ? 2 : 1;
        for (int32_t k = 0; k < rows_now; ++k) {
            search_row(frame, warp.ideal_points[r + k], warp.ver_points[r + k], cols, plain, choice,
                       chosen + k * cols, terms + k * cols);
        }
        if (skip_lens) {
            for (int32_t k = 0; k < rows_now; ++k) {
                const warp_point *ver_row = warp.ver_points[r + k];
                const warp_point *hor_row = warp.hor_points[r + k];
                for (int32_t c = 0; c < cols; ++c) {
                    const int32_t i = k * cols + c;
                    columns[i] = provisional_column(lens, scale_x, frame.records[chosen[i]], terms[i], skip_lens, f,
                                                    hor_row[c].x, ver_row[c].src_y);
                }
            }
        } else {
            batch.count = rows_now * cols;
            for (int32_t k = 0; k < rows_now; ++k) {
                const warp_point *ver_row = warp.ver_points[r + k];
                for (int32_t c = 0; c < cols; ++c) {
                    const int32_t i = k * cols + c;
                    const rotation_record &rec = frame.records[chosen[i]];
                    batch.y[i] = ver_row[c].src_y;
                    batch.ty[i] = rec.yaw_tan;
                    batch.sr[i] = rec.rotate_sin;
                    batch.cr[i] = rec.rotate_cos;
                }
            }
            rows_without_pitch(terms, batch.y, batch.count, batch.q);
            pad_to_pairs(batch);
            lens_source_columns(lens, f, scale_x, batch, columns);
        }
        for (int32_t k = 0; k < rows_now; ++k) {
            const warp_point *ver_row = warp.ver_points[r + k];
            warp_point *hor_row = warp.hor_points[r + k];
            for (int32_t c = 0; c < cols; ++c) {
                const double row = ver_row[c].src_y;
                const double column = columns[k * cols + c];
                b.add_row(row);
                b.add_col(column);
                hor_row[c].y = row;
                hor_row[c].src_x = column;
            }
        }
    }
    bounds.top = b.min_row;
    bounds.bottom = b.max_row;
    bounds.left = b.min_col;
    bounds.right = b.max_col;
}

} // namespace

void compute_vcoord_half(const warp_inputs &in, const table_grid &ver_grid, warp_state &warp,
                         frame_window &bounds, grid_half half)
{
    compute_half(in, ver_grid, warp, bounds, half, false);
}

void compute_vcoord_half_plain(const warp_inputs &in, const table_grid &ver_grid, warp_state &warp,
                               frame_window &bounds, grid_half half)
{
    compute_half(in, ver_grid, warp, bounds, half, true);
}
