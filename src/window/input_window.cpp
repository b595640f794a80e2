/*
 * Chooses a frame's unaligned input window from the bounds the two vertical coordinate workers
 * found. project_edges carries the side edges of the premain area through the rotation records
 * into output scale, and cover_output turns the extremes into flags for the output edges they
 * reach. window_from_halves takes such flags, merges the workers' bounds and picks the case:
 * normal_window when both directions are covered, pitch_window on a vertical miss, no window on a
 * horizontal one. Merging clears the workers' results, so it must come after both halves are done,
 * once per pass.
 */
#include "window/input_window.h"

#include <cmath>

#include "shared/saturate.h"
#include "shared/tolerance.h"
#include "utils_log.h"

namespace {

const char *const fn = "find_input";

void fold(double v, double &lo, double &hi)
{
    // Two separate tests rather than an else-if: while lo still lies above hi, a single value may
    // have to set both.
    if (falls_below(v, lo))
        lo = v;
    if (exceeds(v, hi))
        hi = v;
}

// Truncation toward zero to int32 of a window measure; wild values (a
// pass without results, a diverged record) saturate instead of being
// undefined.
int32_t truncate_size(double v)
{
    return saturating_trunc<int32_t>(v);
}

int32_t round_up(int32_t v, int32_t multiple)
{
    // Clearing the low bits works only for a power of two: 1070 with 128 becomes 1197, then 1152.
    // A value already on a multiple, 0 included, stays put, and the unsigned sum keeps wrap-around
    // defined.
    return static_cast<int32_t>((static_cast<uint32_t>(v) + static_cast<uint32_t>(multiple - 1)) &
                                ~static_cast<uint32_t>(multiple - 1));
}

output_coverage test_coverage(const edge_extremes &e, const frame_window &out)
{
    output_coverage c{};
    c.left = e.min_x - out.left <= compare_tolerance;
    // Set only if left is set too, as bottom is only with top. A false right therefore says
    // nothing about the right edge until left has been checked.
    c.right = c.left && e.max_x - out.right >= -compare_tolerance;
    c.top = e.min_y - out.top <= compare_tolerance;
    c.bottom = c.top && e.max_y - out.bottom >= -compare_tolerance;
    return c;
}

} // namespace

frame_window combine_halves(worker_results &w)
{
    frame_window box{};
    // The outer rows come from one half each, but either half may reach furthest sideways, so left
    // and right compare both. Width and height stay 0 for the window functions to fill in.
    box.top = w.top_half_bounds.top;
    box.bottom = w.bottom_half_bounds.bottom;
    box.left = exceeds(w.top_half_bounds.left, w.bottom_half_bounds.left) ? w.bottom_half_bounds.left
                                                                          : w.top_half_bounds.left;
    box.right = exceeds(w.top_half_bounds.right, w.bottom_half_bounds.right) ? w.top_half_bounds.right
                                                                             : w.bottom_half_bounds.right;
    // Cleared so that a later pass without results cannot pick up these bounds again.
    w.top_half_bounds = frame_window{};
    w.bottom_half_bounds = frame_window{};
    return box;
}

frame_window normal_window(const picture_geometry &g, const window_state &win, frame_window box)
{
    const frame_window &premain = g.premain_size;
    int32_t width = truncate_size(box.right - box.left);
    int32_t height = truncate_size(box.bottom - box.top);
    if (width > premain.width)
        width = premain.width;
    if (height > premain.height)
        height = premain.height;
    box.width = round_up(width, 32);
    box.height = round_up(height, 128);
    // Halves left at zero give a top and bottom of 0 and end up here, as does a box less than one
    // pixel wide or high. The previous window then replaces the whole box, edges included.
    if (box.width == 0 || box.height == 0 || std::fabs(box.top) <= compare_tolerance ||
        std::fabs(box.bottom) <= compare_tolerance) {
        box = win.prev_frame_input;
        log_debug(fn, "Use previous frame input.\n");
    }
    log_debug(fn, "unaligned_input: left: %f right: %f top: %f bottom: %f width: %d height: %d\n\n", box.left,
              box.right, box.top, box.bottom, box.width, box.height);
    return box;
}

frame_window pitch_window(const picture_geometry &g, frame_window box, bool top_covered)
{
    const frame_window &premain = g.premain_size;
    double d = box.right - box.left;
    // Past the premain's right side only the width is cut; box.right keeps its value, so width
    // need not equal right - left.
    if (box.right + g.opt_center_x > premain.width)
        d = premain.width - (g.opt_center_x + box.left);
    // Rounds down to a multiple of 64, unlike normal_window, so the width never grows past the cut
    // above: 1900 becomes 1856.
    box.width = static_cast<int32_t>(static_cast<uint32_t>(truncate_size(d)) & ~0x3Fu);
    box.height = g.eis_output_size.height;
    // The window is anchored to the premain edge on the side the output was not covered, and its
    // other edge follows from the output height.
    if (!top_covered) {
        box.top = premain.top;
        box.bottom = box.top + box.height;
    } else {
        box.bottom = premain.bottom;
        box.top = box.bottom - box.height;
    }
    log_debug(fn,
              "Large movement in pitch direction.\nunaligned_input: left: %f right: %f top: %f bottom: %f "
              "width: %d "
              "height: %d\n",
              box.left, box.right, box.top, box.bottom, box.width, box.height);
    return box;
}

namespace {

// Works on its own copy of the box, so the values set here reach the log and nothing else.
void log_yaw_window(const picture_geometry &g, frame_window box, bool left_covered)
{
    const frame_window &premain = g.premain_size;
    box.width = g.eis_output_size.width;
    if (!left_covered) {
        box.left = premain.left;
        box.right = box.left + box.width;
    } else {
        box.right = premain.right;
        box.left = box.right - box.width;
    }
    double d = box.bottom - box.top;
    if (g.opt_center_y + box.bottom > premain.height)
        d = premain.height - (g.opt_center_y + box.top);
    box.height = round_up(truncate_size(d), 32);
    log_debug(
        fn,
        "Large movement in yaw direction.\nunaligned_input: left: %f right: %f top: %f bottom: %f width: %d "
        "height: %d\n",
        box.left, box.right, box.top, box.bottom, box.width, box.height);
}

} // namespace

edge_extremes project_edges(const picture_geometry &g, float f, const rotation_records &rotation)
{
    const frame_window &out = g.eis_output_size;
    // Without records the loop does not run and the extremes remain these output edges.
    edge_extremes e{out.right, out.left, out.bottom, out.top};
    const double df = f;
    const double left = g.premain_size.left;
    const double right = g.premain_size.right;
    // Back to output scale, each factor formed in single precision.
    const float ix = 1.0f / g.output_scale_x;
    const float iy = 1.0f / g.output_scale_y;
    int32_t count = rotation.count < EIS_MAX_SAMPLES ? rotation.count : EIS_MAX_SAMPLES;

    for (int32_t k = 0; k < count; ++k) {
        const rotation_record &rec = rotation.records[k];
        const double s = rec.rotate_sin;
        const double c = rec.rotate_cos;
        float y = static_cast<float>(rec.row_y);
        // With f = 1000, a yaw tangent of 0.1 and left = -960, p is 100 and q 0.0001, so x_l is
        // -1060 / 0.904, about -1172.6.
        float p = static_cast<float>(df * rec.yaw_tan);
        float q = static_cast<float>(rec.yaw_tan / df);
        // The edges moved by the yaw at this row (tangent difference rule).
        float x_l = static_cast<float>((left - p) / (1.0 + left * q));
        float x_r = static_cast<float>((right - p) / (1.0 + right * q));
        float ftp = static_cast<float>(df * rec.pitch_tan);
        float y_p = static_cast<float>((y - ftp) / (1.0 + y * rec.pitch_tan / df));
        // The roll is applied after yaw and pitch; a and b are the row's share of it, common to
        // both edges.
        float a = static_cast<float>(c * y_p);
        float b = static_cast<float>(s * y_p);
        float xl = static_cast<float>((c * x_l - b) * ix);
        float yl = static_cast<float>((s * x_l + a) * iy);
        float xr = static_cast<float>((c * x_r - b) * ix);
        float yr = static_cast<float>((s * x_r + a) * iy);
        fold(yl, e.min_y, e.max_y);
        fold(yr, e.min_y, e.max_y);
        fold(xl, e.min_x, e.max_x);
        fold(xr, e.min_x, e.max_x);
    }
    return e;
}

output_coverage cover_output(const picture_geometry &g, float f, const rotation_records &rotation)
{
    return test_coverage(project_edges(g, f, rotation), g.eis_output_size);
}

search_result window_from_halves(const picture_geometry &g, const output_coverage &c, worker_results &halves,
                                 window_state &win)
{
    // Merged before the coverage test so that the halves are cleared on the no-window path as
    // well, where win.unaligned_input keeps its old value.
    frame_window box = combine_halves(halves);
    if (!c.horizontal()) {
        log_yaw_window(g, box, c.left);
        return search_no_window;
    }
    win.unaligned_input = c.top && c.bottom ? normal_window(g, win, box) : pitch_window(g, box, c.top);
    return search_window;
}
