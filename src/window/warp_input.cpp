#include "window/warp_input.h"

#include <cmath>
#include <limits>

#include "shared/saturate.h"
#include "shared/tolerance.h"
#include "utils_log.h"

namespace {

// Cells of the horizontal table's rows over the window height, and its finest
// row spacing (pixels).
constexpr int32_t row_cells = max_grid_rows - 1;
constexpr int32_t finest_row_spacing = 16;

// The edges come from the search and can be wild.
int32_t trunc_int32(double v)
{
    return saturating_trunc<int32_t>(v);
}

// The edge and size arithmetic is int32 with two's-complement wrap-around;
// it is done in int64 and wrapped here so that saturated edges cannot make a
// signed overflow.
int32_t wrap_int32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// v with the low bits of the power of two m cleared: rounds down toward minus
// infinity (two's complement).
int64_t round_down_to(int64_t v, int64_t m)
{
    return v & ~(m - 1);
}

// h / 47 rounded up, as "one more when there is a remainder" (a negative
// height thus gives 0 or 1, not the ceiling).
int32_t max_row_spacing(int32_t h)
{
    int32_t s = h / row_cells;
    if (s * row_cells != h)
        ++s;
    return s;
}

// Row spacing whose multiple the window height is rounded up to: the next
// power of two strictly above s (16 ... 512), or -1 when s is 512 or more.
int32_t height_rounding_spacing(int32_t s)
{
    for (int32_t g = finest_row_spacing; g <= 512; g *= 2)
        if (s <= g - 1)
            return g;
    return -1;
}

// Start edge (left or top) moved outward onto the 8-pixel grid of the
// pre-main picture: edge is relative to the optical centre, premain_start
// the picture's start edge on the same axis (minus the optical centre).
// The edge's pre-main position px is brought down to the multiple of 8 at or
// below it, less the part below one pixel, which a whole-numbered edge
// cannot take: the published offset (px truncated) is then that multiple of
// 8, and the window still holds every row or column the search asked for.
int32_t premain_aligned_edge(int32_t edge, double premain_start)
{
    const double px = static_cast<double>(edge) - premain_start;
    if (!std::isfinite(px))
        return edge;
    const double aligned = std::floor(px / 8.0) * 8.0;
    return wrap_int32(static_cast<int64_t>(edge) - trunc_int32(px - aligned));
}

} // namespace

int32_t round_away(double v)
{
    const int32_t t = trunc_int32(v);
    if (exceeds(v, t))
        return trunc_int32(v + 1.0);
    if (falls_below(v, t))
        return trunc_int32(v - 1.0);
    return t;
}

bool align_input_window(const frame_window &unaligned, int32_t main_height, const frame_window &premain_size,
                        frame_window &final_input)
{
    // Edges on the 8-pixel grid: start edges rounded down, end edges up.
    const int32_t top_i = wrap_int32(round_down_to(round_away(unaligned.top), 8));
    const int32_t bottom_i = wrap_int32(round_down_to(int64_t{round_away(unaligned.bottom)} + 7, 8));
    const int32_t left_i = wrap_int32(round_down_to(round_away(unaligned.left), 8));
    const int32_t right_i = wrap_int32(round_down_to(int64_t{round_away(unaligned.right)} + 7, 8));

    // Start edges on the pre-main picture's grid first, so that the sizes
    // (multiples of 16) span from them to the end edges.
    const int32_t top_f = premain_aligned_edge(top_i, premain_size.top);
    const int32_t left_f = premain_aligned_edge(left_i, premain_size.left);
    int32_t height = wrap_int32(round_down_to(int64_t{bottom_i} - top_f + 15, 16));
    const int32_t width = wrap_int32(round_down_to(int64_t{right_i} - left_f + 15, 16));

    if (height < main_height) {
        const int32_t g = height_rounding_spacing(max_row_spacing(height));
        if (g < 0)
            return false;
        // height <= 511 * 47 here, so the sum cannot overflow.
        height = (height + g - 1) & ~(g - 1);
    }

    final_input.width = width;
    final_input.height = height;
    final_input.top = top_f;
    final_input.bottom = static_cast<double>(top_f) + height;
    final_input.left = left_f;
    final_input.right = static_cast<double>(left_f) + width;
    return true;
}

int32_t set_warp_input(const frame_window &unaligned, int32_t main_height, frame_window &final_input,
                       const frame_window &premain_size)
{
    frame_window aligned = final_input;
    if (!align_input_window(unaligned, main_height, premain_size, aligned)) {
        log_error("set_warp_input", "input height is too large.\n");
        return -1;
    }
    final_input = aligned;
    log_debug("set_warp_input", "Final input %dx%d + leftxtop %fx%f + rightxbottom %fx%f\n", final_input.width,
              final_input.height, final_input.left, final_input.top, final_input.right, final_input.bottom);
    return 0;
}

void widen_to_columns(frame_window &final_input, double min_x, double max_x, const frame_window &premain_size)
{
    int64_t left = trunc_int32(final_input.left);
    int64_t right = trunc_int32(final_input.right);
    if (min_x < static_cast<double>(left))
        left = premain_aligned_edge(wrap_int32(round_down_to(round_away(min_x), 8)), premain_size.left);
    if (max_x > static_cast<double>(right))
        right = round_down_to(int64_t{round_away(max_x)} + 7, 8);
    const int32_t width = wrap_int32(round_down_to(right - left + 15, 16));
    final_input.left = static_cast<double>(left);
    final_input.width = width;
    final_input.right = static_cast<double>(left) + width;
}

int32_t set_hwarp_vgrid(const frame_window &final_input, table_grid &hor_grid)
{
    const int32_t h = final_input.height;
    // Traces max_grid_spacing and logs "grid is too large." itself.
    const int32_t g = get_grid_spacing(h, row_cells, finest_row_spacing);
    if (g < 0) {
        hor_grid.rows = -1;
        return -1;
    }
    hor_grid.grid_height = g;
    // h / g rounded up; h <= 512 * 47 when a spacing was found, so no overflow.
    const int32_t n = ((h + g - 1) & ~(g - 1)) / g;
    hor_grid.rows = n + 1;
    if (hor_grid.rows < 1)
        return -1;

    // Spread evenly from the top edge to the bottom edge. A height of 0 gives
    // 0 / 0: row 0 is not a number and the update rejects the empty window.
    const double step = static_cast<double>(h) / n;
    for (int32_t i = 0; i < hor_grid.rows; ++i)
        hor_grid.row_pos[i] = final_input.top + i * step;
    return 0;
}
