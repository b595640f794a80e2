#include "window/warp_update.h"

#include <cmath>
#include <cstring>

#include "shared/saturate.h"
#include "utils_log.h"
#include "warp/warp_vectors.h"
#include "window/input_window.h"
#include "window/warp_descriptor.h"
#include "window/warp_input.h"

namespace {

// Bytes of each table buffer the default window clears, whatever the table
// sizes: the application's buffers must hold at least this much.
constexpr size_t default_window_clear_bytes = 1536;

// Pre-main column (row) of a window's start edge: the optical centre plus the
// edge, truncated toward zero, kept signed (a window may start left of or
// above the picture). NaN and sums beyond the int32 range saturate instead
// of being undefined.
int64_t input_offset(float opt_center, double edge)
{
    const double sum = static_cast<double>(opt_center) + edge;
    // NaN counts as before the picture, so that such a window is refused.
    return std::isnan(sum) ? INT32_MIN : saturating_trunc<int32_t>(sum);
}

// An application may have passed null tables; there is nothing to clear then.
void clear_table_head(int16_t *table)
{
    if (table != nullptr)
        std::memset(table, 0, default_window_clear_bytes);
}

void publish_full_warp(const table_grid &hor_grid, const frame_window &final_input, warp_descriptor &d)
{
    d.input_width = static_cast<uint32_t>(final_input.width);
    d.input_height = static_cast<uint32_t>(final_input.height);
    d.enable = 1;
    d.hor_table_info.enable = 1;
    d.ver_table_info.enable = 1;
    d.hor_table_info.grid_code = static_cast<uint8_t>((d.hor_table_info.grid_code & 0x0F) |
                                                      ((grid_spacing_code(hor_grid.grid_height) & 0xF) << 4));
    d.hor_table_info.rows = static_cast<uint8_t>(hor_grid.rows & 0xFF);
}

// The window's columns must hold every source column of the horizontal
// table: the warper interpolates between its nodes, so what it samples lies
// within their range. The search bounded the columns with the nearest
// record's rotation at each source row, the table interpolates the rotation
// between records, and under fast shake the two differ by a fraction of a
// pixel at the corners.
void widen_to_horizontal_table(const table_grid &hor, const warp_point_grid &hor_points,
                               const frame_window &premain_size, frame_window &final_input)
{
    const int32_t rows = hor.rows < max_grid_rows ? hor.rows : max_grid_rows;
    const int32_t cols = hor.cols < max_grid_cols ? hor.cols : max_grid_cols;
    double min_x = final_input.left;
    double max_x = final_input.right;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const double x = hor_points[r][c].src_x;
            if (x < min_x)
                min_x = x;
            if (x > max_x)
                max_x = x;
        }
    }
    // A table unit (1/16 pixel) of overshoot is what the fixed-point tables
    // cannot resolve anyway; only more than that widens the window, so that
    // float rounding at an edge does not cost 8 columns.
    constexpr double table_unit = 1.0 / 16.0;
    if (min_x < final_input.left - table_unit || max_x > final_input.right + table_unit)
        widen_to_columns(final_input, min_x, max_x, premain_size);
}

} // namespace

bool program_window(const warp_inputs &in, warp_state &warp, window_state &win)
{
    const picture_geometry &g = in.geometry;
    table_grid &hor_grid = warp.hor_grid;
    const int32_t main_height = g.main_size.height;
    if (set_warp_input(win.unaligned_input, main_height, win.final_input, g.premain_size) != 0)
        return false;
    if (set_hwarp_vgrid(win.final_input, hor_grid) != 0) {
        log_info("do_eis", "Cannot set hwarp vgrid for input height %d and output height %d.\n",
                 win.final_input.height, main_height);
        return false;
    }
    compute_hor_vectors(in, hor_grid, warp.hor_points);
    widen_to_horizontal_table(hor_grid, warp.hor_points, g.premain_size, win.final_input);
    return true;
}

void do_eis(const warp_inputs &in, warp_state &warp, window_state &win, warp_output &out)
{
    // Each failure has logged its own line; descriptor, tables and the
    // previous window stay as they were.
    if (!program_window(in, warp, win))
        return;
    write_warp_tables(warp, in.geometry.main_size, win.final_input, out.tables);
    update_warp_eis(in.geometry, warp.hor_grid, win.final_input, win, out);
}

bool window_inside_premain(const picture_geometry &g, const frame_window &final_input)
{
    const int64_t offset_x = input_offset(g.opt_center_x, final_input.left);
    const int64_t offset_y = input_offset(g.opt_center_y, final_input.top);
    // A window that starts left of or above the picture is outside it as
    // much as one that ends beyond it: its tables were written for where it
    // really lies. The sizes as the warper takes them (unsigned 32-bit),
    // summed in 64 bits, where a 32-bit sum could wrap and pass a negative
    // width (4294966656 columns) as inside the picture.
    // A NaN edge counts as before the picture too ("not at or after 0"):
    // its offset has saturated to INT32_MIN, which would pass the bound test.
    const bool starts_before = !(static_cast<double>(g.opt_center_x) + final_input.left >= 0.0) ||
                               !(static_cast<double>(g.opt_center_y) + final_input.top >= 0.0);
    const int64_t width = static_cast<uint32_t>(final_input.width);
    const int64_t height = static_cast<uint32_t>(final_input.height);
    return !starts_before && offset_x + width <= g.premain_size.width && offset_y + height <= g.premain_size.height;
}

void update_warp_eis(const picture_geometry &g, const table_grid &hor_grid, const frame_window &final_input,
                     window_state &win, warp_output &out)
{
    const int64_t offset_x = input_offset(g.opt_center_x, final_input.left);
    const int64_t offset_y = input_offset(g.opt_center_y, final_input.top);
    out.descriptor.input_offset_x = offset_x > 0 ? static_cast<uint32_t>(offset_x) : 0;
    out.descriptor.input_offset_y = offset_y > 0 ? static_cast<uint32_t>(offset_y) : 0;

    if (!window_inside_premain(g, final_input)) {
        log_info("update_warp_eis", "Too large input size(%d, %d, %d, %d) out of VIN %dx%d, EIS disable!\n",
                 static_cast<int32_t>(offset_x), static_cast<int32_t>(offset_y), final_input.width,
                 final_input.height, g.premain_size.width, g.premain_size.height);
        publish_default_window(g, out);
    } else if (final_input.width != 0 && final_input.height != 0) {
        publish_full_warp(hor_grid, final_input, out.descriptor);
    } else {
        log_error("update_warp_eis", "Input width and height are all zero, EIS disable!\n");
        publish_default_window(g, out);
    }
    // Also after a rejection: the search's previous-window fallback reuses it.
    win.prev_frame_input = final_input;
}

void publish_default_window(const picture_geometry &g, warp_output &out)
{
    make_default_window(out.descriptor, g.main_size, g.eis_output_size, g.opt_center_x, g.opt_center_y);
    clear_table_head(out.tables.hor_table);
    clear_table_head(out.tables.ver_table);
}
