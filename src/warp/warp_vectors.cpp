#include "warp/warp_vectors.h"

#include <algorithm>

#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "warp/lens_model.h"
#include "warp/source_columns.h"
#include "warp/table_value.h"

namespace {

// Pitch, yaw and rotate terms of one row of the horizontal table.
struct row_rotation {
    double ty; // tan(yaw)
    double tp; // tan(pitch)
    double sr; // sin(rotate)
    double cr; // cos(rotate)
};

// A radius counts as above the tolerance when its float value, widened, is.
bool radius_above_zero(float r)
{
    return static_cast<double>(r) > compare_tolerance;
}

// Index of the first record j (from `from` up to n - 2) whose rows bracket y
// within the tolerance, or -1. A NaN row brackets nothing.
int32_t find_bracket(const rotation_record *rec, int32_t n, int32_t from, double y)
{
    for (int32_t j = from; j <= n - 2; ++j)
        if (rec[j].row_y - compare_tolerance <= y && y <= rec[j + 1].row_y + compare_tolerance)
            return j;
    return -1;
}

// The angles interpolated linearly between records j and j + 1 at row y;
// their tangents, sine and cosine in single precision, widened.
row_rotation interpolated_rotation(const rotation_record &a, const rotation_record &b, double y)
{
    const double t = (y - a.row_y) / (b.row_y - a.row_y);
    const double yaw = a.yaw + (b.yaw - a.yaw) * t;
    const double pitch = a.pitch + (b.pitch - a.pitch) * t;
    const double rotate = a.rotate + (b.rotate - a.rotate) * t;
    const float rot_f = static_cast<float>(rotate);
    return {tan_f(static_cast<float>(yaw)), tan_f(static_cast<float>(pitch)), sin_f(rot_f), cos_f(rot_f)};
}

// Source column of one point of a row: x its main-picture column, y the
// input row and q the row with the pitch removed (pixels, from the optical
// centre). f is the float focal length widened; ff the same as float for the
// lens conversions.
double source_column(const lens_lut &lens, double f, float ff, float scale_x, bool skip_output_lens_map,
                     const row_rotation &rot, double x, double y, float q)
{
    if (skip_output_lens_map) {
        const double xs = x * static_cast<double>(scale_x);
        const float xf = static_cast<float>(xs);
        const float v = static_cast<float>((q - rot.sr * xs) / rot.cr); // xs unrounded here
        // Yaw added by the tangent addition rule, scaled by f; then the roll.
        const float u = static_cast<float>((xf + f * rot.ty) / (1.0 - rot.ty * xf / f));
        const float w = static_cast<float>((u + y * rot.sr) / rot.cr); // y unrounded
        const float r2 = sqrt_f(w * w + v * v);                        // float products and sum
        if (!radius_above_zero(r2))
            return 0.0;
        const float big_r2 = lens_to_image(lens, ff, r2);
        return static_cast<double>(w * big_r2 / r2); // float
    }
    // The main picture is lens-projected.
    return lens_source_column(lens, ff, scale_x, rot.ty, rot.sr, rot.cr, x, y, q);
}

// A count clipped to the working arrays; a grid's count is -1 or 0 after a
// failure, which leaves nothing to do.
int32_t usable(int32_t count, int32_t capacity)
{
    return std::clamp(count, 0, capacity);
}

} // namespace

void compute_hor_vectors(const warp_inputs &in, const table_grid &hor_grid, warp_point_grid &hor_points)
{
    const table_grid &grid = hor_grid;
    const int32_t rows = usable(grid.rows, max_grid_rows);
    const int32_t cols = usable(grid.cols, max_grid_cols);
    const rotation_record *rec = in.rotation.records;
    const int32_t n = usable(in.rotation.count, EIS_MAX_SAMPLES);

    const float ff = in.frame.focal_length_px;
    const double f = ff;
    const float scale_x = in.geometry.output_scale_x;
    const bool skip_output_lens_map = (in.frame.tuning.filter_flags & EIS_FILTER_SKIP_OUTPUT_LENS_MAP) != 0;
    const bool first_record_only = in.timing.sensor_type == 1;
    const lens_lut &lens = in.lens;

    // The rows the batch holds, two at most: their columns are computed in one
    // call.
    column_batch batch;
    batch.count = 0;
    int32_t batch_rows[2];
    int32_t held = 0;
    auto flush = [&]() {
        if (held == 0)
            return;
        pad_to_pairs(batch);
        double columns[max_batch_points];
        lens_source_columns(lens, ff, scale_x, batch, columns);
        for (int32_t h = 0; h < held; ++h) {
            warp_point *points = hor_points[batch_rows[h]];
            for (int32_t c = 0; c < cols; ++c) {
                points[c].src_x = columns[h * cols + c];
                points[c].src_y = batch.y[h * cols + c]; // the input row src_x belongs to
            }
        }
        held = 0;
        batch.count = 0;
    };
    int32_t k = 1;
    for (int32_t r = 0; r < rows; ++r) {
        // Fewer than two records: no row is computed, whatever the sensor type.
        if (k >= n)
            break;
        const double y = grid.row_pos[r];

        row_rotation rot;
        if (first_record_only) {
            rot = {rec[0].yaw_tan, rec[0].pitch_tan, rec[0].rotate_sin, rec[0].rotate_cos};
        } else {
            // The search starts at k - 1, never before the first record.
            const int32_t j = find_bracket(rec, n, std::max(k - 1, 0), y);
            if (j < 0)
                continue; // outside the records' span: the row keeps its old values
            rot = interpolated_rotation(rec[j], rec[j + 1], y);
            k = j;
        }

        // Pitch removed from the input row by the tangent subtraction rule.
        const double y_f = static_cast<float>(y);
        const float q = static_cast<float>((y_f - f * rot.tp) / (1.0 + rot.tp * y_f / f));

        warp_point *points = hor_points[r];
        if (!skip_output_lens_map) {
            const int32_t at = held * cols;
            for (int32_t c = 0; c < cols; ++c) {
                batch.x[at + c] = points[c].x;
                batch.y[at + c] = y;
                batch.q[at + c] = q;
                batch.ty[at + c] = rot.ty;
                batch.sr[at + c] = rot.sr;
                batch.cr[at + c] = rot.cr;
            }
            batch.count = at + cols;
            batch_rows[held++] = r;
            if (held == 2)
                flush();
            continue;
        }
        for (int32_t c = 0; c < cols; ++c) {
            points[c].src_x =
                source_column(lens, f, ff, scale_x, skip_output_lens_map, rot, points[c].x, y, q);
            points[c].src_y = y; // the input row src_x belongs to
        }
    }
    flush();
}

void write_warp_tables(const warp_state &warp, const frame_window &main_size, const frame_window &final_input,
                       const table_buffers &tables)
{
    const table_grid &hor = warp.hor_grid;
    const table_grid &ver = warp.ver_grid;
    int16_t *const hor_table = tables.hor_table;
    int16_t *const ver_table = tables.ver_table;

    // Horizontal table: displacement in input pixels from the plain scaling
    // of the input window onto the main picture.
    const int32_t hor_rows = usable(hor.rows, max_grid_rows);
    const int32_t hor_cols = usable(hor.cols, max_grid_cols);
    if (hor_table != nullptr) {
        const double w = final_input.width;
        const double main_w = main_size.width;
        const double base = -static_cast<double>(final_input.width / 2) - final_input.left; // integer half
        // Every row's points stand at the same columns (reset_warp_points
        // places them), so their plain scaling is taken once per column.
        double scaled[max_grid_cols];
        for (int32_t c = 0; c < hor_cols; ++c)
            scaled[c] = (warp.hor_points[0][c].x * w) / main_w;
        for (int32_t r = 0; r < hor_rows; ++r) {
            const warp_point *points = warp.hor_points[r];
            int16_t *out = hor_table + r * hor_cols;
            int32_t c = 0;
            for (; c + 1 < hor_cols; c += 2) {
                const lanes_d src_x{points[c].src_x, points[c + 1].src_x};
                to_table_values((src_x + base) - lanes_d{scaled[c], scaled[c + 1]}, out + c);
            }
            if (c < hor_cols)
                out[c] = to_table_value((points[c].src_x + base) - scaled[c]);
        }
    }

    // Vertical table: displacement in output pixels.
    const int32_t ver_rows = usable(ver.rows, max_grid_rows);
    const int32_t ver_cols = usable(ver.cols, max_grid_cols);
    if (ver_table != nullptr) {
        const double h = final_input.height;
        const double main_h = main_size.height;
        const double base = -static_cast<double>(final_input.height / 2) - final_input.top; // integer half
        for (int32_t r = 0; r < ver_rows; ++r) {
            const warp_point *points = warp.ver_points[r];
            int16_t *out = ver_table + r * ver_cols;
            int32_t c = 0;
            for (; c + 1 < ver_cols; c += 2) {
                const lanes_d src_y{points[c].src_y, points[c + 1].src_y};
                const lanes_d y{points[c].y, points[c + 1].y};
                to_table_values(((src_y + base) * main_h) / h - y, out + c);
            }
            if (c < ver_cols)
                out[c] = to_table_value(((points[c].src_y + base) * main_h) / h - points[c].y);
        }
    }
}
