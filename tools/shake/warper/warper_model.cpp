#include "warper_model.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "tool_error.h"

namespace shake {

namespace {

// A grid position split into a cell index and the share of the next point.
struct grid_index {
    int i = 0;
    double t = 0.0;
};

grid_index grid_at(double position, double spacing, int count)
{
    double u = std::clamp(position / spacing, 0.0, static_cast<double>(count - 1));
    int i = std::min(static_cast<int>(u), std::max(count - 2, 0));
    return {i, count > 1 ? u - i : 0.0};
}

// Bilinear value of a table, in pixels.
double table_px(const std::vector<int16_t> &table, int cols, const grid_index &row, const grid_index &col)
{
    auto at = [&](int r, int c) { return static_cast<double>(table[static_cast<size_t>(r * cols + c)]); };
    int r1 = row.t > 0.0 ? row.i + 1 : row.i, c1 = col.t > 0.0 ? col.i + 1 : col.i;
    double top = at(row.i, col.i) + col.t * (at(row.i, c1) - at(row.i, col.i));
    double bottom = at(r1, col.i) + col.t * (at(r1, c1) - at(r1, col.i));
    return (top + row.t * (bottom - top)) / 16.0;
}

// The geometry of one warp in the window's own coordinates: measured from
// the window's top-left corner on pixel edges, as the descriptor's formulas
// are written (a pixel's centre lies half a pixel inside its edges).
struct warp_layout {
    double w, h;                                   // input window
    double out_w, out_h;                           // main picture
    double half_w, half_h, half_out_w, half_out_h; // integer halves
    bool hor_on, ver_on;
    int hor_cols, hor_rows, ver_cols, ver_rows;
    double hor_col_spacing, hor_row_step, ver_col_spacing, ver_row_spacing;
};

bool complete(const warp_table_info &info, const std::vector<int16_t> &table)
{
    return info.rows > 0 && info.cols > 0 && table.size() >= static_cast<size_t>(info.rows) * info.cols;
}

warp_layout layout_of(const delivered_warp &wp)
{
    warp_layout L{};
    L.w = wp.input_width;
    L.h = wp.input_height;
    L.out_w = wp.output_width;
    L.out_h = wp.output_height;
    L.half_w = wp.input_width / 2;
    L.half_h = wp.input_height / 2;
    L.half_out_w = wp.output_width / 2;
    L.half_out_h = wp.output_height / 2;
    // A table shorter than its grid (which check_warp refuses) displaces
    // nothing here rather than being read past its end.
    L.hor_on = wp.hor_info.enable != 0 && complete(wp.hor_info, wp.hor);
    L.ver_on = wp.ver_info.enable != 0 && complete(wp.ver_info, wp.ver);
    L.hor_cols = wp.hor_info.cols;
    L.hor_rows = wp.hor_info.rows;
    L.ver_cols = wp.ver_info.cols;
    L.ver_rows = wp.ver_info.rows;
    L.hor_col_spacing = grid_spacing_px(wp.hor_info.grid_code & 0xFu);
    // The horizontal table's rows are spread evenly from the window's top
    // edge to its bottom edge (the spacing code names the step whenever the
    // window height is a multiple of it, which it is when shorter than the
    // main picture).
    L.hor_row_step = L.hor_rows > 1 ? L.h / (L.hor_rows - 1) : 1.0;
    L.ver_col_spacing = grid_spacing_px(wp.ver_info.grid_code & 0xFu);
    L.ver_row_spacing = grid_spacing_px(wp.ver_info.grid_code >> 4);
    return L;
}

// Window row (edge coordinate) that output position (x, y) reads; x and y
// are main-picture edge coordinates from its top-left corner.
double window_row(const delivered_warp &wp, const warp_layout &L, double x, double y)
{
    double v = 0.0;
    if (L.ver_on)
        v = table_px(wp.ver, L.ver_cols, grid_at(y, L.ver_row_spacing, L.ver_rows),
                     grid_at(x, L.ver_col_spacing, L.ver_cols));
    return (v + (y - L.half_out_h)) * L.h / L.out_h + L.half_h;
}

// Window column (edge coordinate) that output column x reads on window row
// y_w.
double window_column(const delivered_warp &wp, const warp_layout &L, double x, double y_w)
{
    double d = 0.0;
    if (L.hor_on)
        d = table_px(wp.hor, L.hor_cols, grid_at(y_w, L.hor_row_step, L.hor_rows),
                     grid_at(x, L.hor_col_spacing, L.hor_cols));
    return d + L.half_w + (x - L.half_out_w) * L.w / L.out_w;
}

// Runs body(begin, end) over [0, count) split into one slice per core.
template <typename F> void for_slices(int count, int threads, F body)
{
    int cores = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int slices = std::min(cores, std::max(1, count / 16));
    if (slices <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> pool;
    for (int s = 0; s < slices; ++s)
        pool.emplace_back(body, count * s / slices, count * (s + 1) / slices);
    for (std::thread &t : pool)
        t.join();
}

// Linear interpolation at centre coordinate c between whole pixels, held
// inside [0, n - 1].
struct tap {
    int i0, i1;
    float t;
};
inline tap tap_at(double c, int n)
{
    if (!(c > 0.0))
        return {0, 0, 0.0f};
    if (c >= n - 1)
        return {n - 1, n - 1, 0.0f};
    int i0 = static_cast<int>(c);
    return {i0, i0 + 1, static_cast<float>(c - i0)};
}

// A table interpolated along one line of its grid: its rows blended at
// `row`, then read at every output column (cell index and share per
// column, the same for every line). Pixels; zero for a disabled table.
void table_line_px(const std::vector<int16_t> &table, bool enabled, int cols, const grid_index &row,
                   const std::vector<grid_index> &column, std::vector<double> &blend,
                   std::vector<double> &out)
{
    if (!enabled) {
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }
    const int16_t *a = &table[static_cast<size_t>(row.i * cols)];
    const int16_t *b = row.t > 0.0 ? a + cols : a;
    blend.resize(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c)
        blend[static_cast<size_t>(c)] = (a[c] + row.t * (b[c] - a[c])) / 16.0;
    for (size_t u = 0; u < out.size(); ++u) {
        const grid_index &g = column[u];
        double v0 = blend[static_cast<size_t>(g.i)];
        double v1 = g.t > 0.0 ? blend[static_cast<size_t>(g.i + 1)] : v0;
        out[u] = v0 + g.t * (v1 - v0);
    }
}

std::vector<grid_index> columns_of(int out_w, double spacing, int count)
{
    std::vector<grid_index> g(static_cast<size_t>(out_w));
    if (count > 0)
        for (int u = 0; u < out_w; ++u)
            g[static_cast<size_t>(u)] = grid_at(u + 0.5, spacing, count);
    return g;
}

template <int channels> cv::Mat two_pass(const delivered_warp &wp, const cv::Mat &premain, int threads)
{
    using pixel = cv::Vec<uint8_t, channels>;
    using sum = cv::Vec<float, channels>;
    const warp_layout L = layout_of(wp);
    const int w = static_cast<int>(wp.input_width), h = static_cast<int>(wp.input_height);
    const int out_w = static_cast<int>(wp.output_width), out_h = static_cast<int>(wp.output_height);
    const cv::Mat window =
        premain(cv::Rect(static_cast<int>(wp.input_offset_x), static_cast<int>(wp.input_offset_y), w, h));
    const std::vector<grid_index> hor_columns = columns_of(out_w, L.hor_col_spacing, L.hor_cols);
    const std::vector<grid_index> ver_columns = columns_of(out_w, L.ver_col_spacing, L.ver_cols);
    // Where each output column falls when the window is plainly scaled.
    std::vector<double> plain_x(static_cast<size_t>(out_w));
    for (int u = 0; u < out_w; ++u)
        plain_x[static_cast<size_t>(u)] = L.half_w + (u + 0.5 - L.half_out_w) * L.w / L.out_w;

    // Horizontal pass: for every window row and output column, the window
    // column from the horizontal table.
    cv::Mat between(h, out_w, CV_32FC(channels));
    for_slices(h, threads, [&](int begin, int end) {
        std::vector<double> blend, d(static_cast<size_t>(out_w));
        for (int r = begin; r < end; ++r) {
            table_line_px(wp.hor, L.hor_on, L.hor_cols,
                          L.hor_on ? grid_at(r + 0.5, L.hor_row_step, L.hor_rows) : grid_index{}, hor_columns,
                          blend, d);
            const pixel *in = window.ptr<pixel>(r);
            sum *out = between.ptr<sum>(r);
            for (int u = 0; u < out_w; ++u) {
                tap k = tap_at(d[static_cast<size_t>(u)] + plain_x[static_cast<size_t>(u)] - 0.5, w);
                sum a = in[k.i0], b = in[k.i1];
                out[u] = a + k.t * (b - a);
            }
        }
    });

    // Vertical pass: for every output pixel, the window row from the
    // vertical table.
    cv::Mat result(out_h, out_w, premain.type());
    const double row_scale = L.h / L.out_h;
    for_slices(out_h, threads, [&](int begin, int end) {
        std::vector<double> blend, d(static_cast<size_t>(out_w));
        for (int v = begin; v < end; ++v) {
            double y = v + 0.5;
            table_line_px(wp.ver, L.ver_on, L.ver_cols,
                          L.ver_on ? grid_at(y, L.ver_row_spacing, L.ver_rows) : grid_index{}, ver_columns,
                          blend, d);
            pixel *out = result.ptr<pixel>(v);
            for (int u = 0; u < out_w; ++u) {
                double y_w = (d[static_cast<size_t>(u)] + (y - L.half_out_h)) * row_scale + L.half_h;
                tap k = tap_at(y_w - 0.5, h);
                sum a = between.ptr<sum>(k.i0)[u], b = between.ptr<sum>(k.i1)[u];
                sum s = a + k.t * (b - a);
                for (int c = 0; c < channels; ++c)
                    out[u][c] = cv::saturate_cast<uint8_t>(s[c]);
            }
        }
    });
    return result;
}

} // namespace

int grid_spacing_px(unsigned code)
{
    return 8 << (code & 0xFu);
}

point2 output_to_input(const delivered_warp &wp, point2 out)
{
    const warp_layout L = layout_of(wp);
    double x = out.x + 0.5, y = out.y + 0.5;
    double y_w = window_row(wp, L, x, y);
    double x_w = window_column(wp, L, x, y_w);
    return {wp.input_offset_x + x_w - 0.5, wp.input_offset_y + y_w - 0.5};
}

bool input_to_output(const delivered_warp &wp, point2 in, point2 &out)
{
    double sx = static_cast<double>(wp.output_width) / wp.input_width;
    double sy = static_cast<double>(wp.output_height) / wp.input_height;
    out = {(in.x - wp.input_offset_x + 0.5) * sx - 0.5, (in.y - wp.input_offset_y + 0.5) * sy - 0.5};
    for (int i = 0; i < 100; ++i) {
        point2 p = output_to_input(wp, out);
        double ex = in.x - p.x, ey = in.y - p.y;
        if (std::fabs(ex) < 1e-6 && std::fabs(ey) < 1e-6)
            return true;
        out.x += ex * sx;
        out.y += ey * sy;
    }
    return false;
}

point2 clamp_to_window(const delivered_warp &wp, point2 in)
{
    double x0 = wp.input_offset_x, y0 = wp.input_offset_y;
    return {std::clamp(in.x, x0, x0 + wp.input_width - 1.0),
            std::clamp(in.y, y0, y0 + wp.input_height - 1.0)};
}

void check_warp(const delivered_warp &wp, int premain_width, int premain_height)
{
    auto fail = [&](const std::string &why) {
        throw tool_error("warp of frame tag " + std::to_string(wp.tag) + ": " + why);
    };
    if (wp.input_width == 0 || wp.input_height == 0 || wp.output_width == 0 || wp.output_height == 0)
        fail("empty input window or output picture");
    if (uint64_t{wp.input_offset_x} + wp.input_width > static_cast<uint64_t>(premain_width) ||
        uint64_t{wp.input_offset_y} + wp.input_height > static_cast<uint64_t>(premain_height))
        fail("input window " + std::to_string(wp.input_width) + "x" + std::to_string(wp.input_height) +
             " at (" + std::to_string(wp.input_offset_x) + ", " + std::to_string(wp.input_offset_y) +
             ") reaches beyond the pre-main picture " + std::to_string(premain_width) + "x" +
             std::to_string(premain_height));
    auto check_table = [&](const warp_table_info &info, const std::vector<int16_t> &table, const char *name) {
        if (info.enable == 0)
            return;
        if (info.rows == 0 || info.cols == 0)
            fail(std::string(name) + " table has an empty grid");
        if (table.size() < static_cast<size_t>(info.rows) * info.cols)
            fail(std::string(name) + " table holds fewer elements than its grid");
    };
    check_table(wp.hor_info, wp.hor, "horizontal");
    check_table(wp.ver_info, wp.ver, "vertical");
}

cv::Mat apply_warp(const delivered_warp &wp, const cv::Mat &premain, int threads)
{
    check_warp(wp, premain.cols, premain.rows);
    if (premain.type() == CV_8UC1)
        return two_pass<1>(wp, premain, threads);
    if (premain.type() == CV_8UC3)
        return two_pass<3>(wp, premain, threads);
    throw tool_error("the warper model takes 8-bit pictures with one or three channels");
}

} // namespace shake
