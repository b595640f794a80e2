#include "window/path_reach.h"

#include <cmath>
#include <initializer_list>

#include "shared/float_math.h"
#include "window/warp_input.h"
#include "window/warp_update.h"

namespace {

constexpr double table_step = 2.0 * reach_table_span / (reach_table_size - 1);
// The tube's ends are found by stepping out from the middle by this many
// pixels (the aligned window's edges move in steps of 8, so a step this
// short cannot jump over a height's rounding), then halving the last step.
constexpr double scan_step_px = 6.0;
constexpr int refine_steps = 5;
constexpr double side_allowance_px = 4.0;

// Linear between entries, and along the outermost segment beyond them.
double table_at(const double (&t)[reach_table_size], double angle)
{
    double u = (angle + reach_table_span) / table_step;
    int i = static_cast<int>(std::floor(u));
    i = i < 0 ? 0 : i > reach_table_size - 2 ? reach_table_size - 2 : i;
    u -= static_cast<double>(i);
    return t[i] + u * (t[i + 1] - t[i]);
}

// Each point of the search takes the rotation of the record nearest its
// source row, not one between records, and its source row moves with the
// correction: an edge is bounded over the records within this share of the
// picture's height either way of where the rest window's edge sits.
constexpr double record_reach = 0.15;

struct row_range {
    int32_t first;
    int32_t last;
};

row_range rows_near(const path_frame &f, double u)
{
    const double n = static_cast<double>(f.count - 1);
    int32_t first = static_cast<int32_t>(std::floor((u - record_reach) * n));
    int32_t last = static_cast<int32_t>(std::ceil((u + record_reach) * n));
    first = first < 0 ? 0 : first;
    last = last > f.count - 1 ? f.count - 1 : last;
    return {first, last < first ? first : last};
}

void fold_point(double x, double y, frame_window &box)
{
    box.left = std::fmin(box.left, x);
    box.right = std::fmax(box.right, x);
    box.top = std::fmin(box.top, y);
    box.bottom = std::fmax(box.bottom, y);
}

// The corners at height y of [left, right] turned by the roll correction
// rho as the rotation records turn the picture.
void fold_turned(double left, double right, double y, double rho, frame_window &box)
{
    const double s = std::sin(rho);
    const double c = std::cos(rho);
    for (double x : {left, right})
        fold_point(c * x - s * y, s * x + c * y, box);
}

// The box the search would find with this axis's output at p, the other
// axis's sides at rest: the other axis has its own tube, and a frame that its
// output does not yet hold must not close this one.
predicted_window box_at(const path_config &config, const path_frame &f, int axis, double p,
                        const double (&output)[3])
{
    double o[3] = {output[0], output[1], output[2]};
    o[axis] = p;
    predicted_window w = predicted_box(config.reach, f, o);
    frame_window &box = w.box;
    const path_reach &r = config.reach;
    constexpr int rest = reach_table_size / 2;
    if (axis == 0) {
        box.top = r.own[edge_top][rest];
        box.bottom = r.own[edge_bottom][rest];
    } else {
        box.left = r.own[edge_left][rest];
        box.right = r.own[edge_right][rest];
    }
    if (axis == 0)
        w.inner_top = box.top;
    else
        w.inner_left = box.left;
    return w;
}

// Whether the window fits for every output between a and b (their boxes),
// each edge within the margin of the model's: the box's edges move
// monotonically between them.
bool segment_fits(const path_config &config, const predicted_window &wa, const predicted_window &wb)
{
    const frame_window &a = wa.box;
    const frame_window &b = wb.box;
    const double m = config.reach.margin_px;
    // The columns also hold the horizontal table's source columns, which
    // reach past the search's box by up to a few pixels where the picture is
    // turned: they get one more pixel grid step.
    const double mx = m + side_allowance_px;
    frame_window box{};
    box.bottom = std::fmax(a.bottom, b.bottom) + m;
    box.right = std::fmax(a.right, b.right) + mx;
    const double t0 = std::fmin(a.top, b.top) - m;
    const double t1 = std::fmax(wa.inner_top, wb.inner_top) + m;
    const double l0 = std::fmin(a.left, b.left) - mx;
    const double l1 = std::fmax(wa.inner_left, wb.inner_left) + m;
    // A start edge further in can round the size up past the picture's end
    // (the size is rounded up from the start edge, which moves in steps of
    // 8): every start edge of the range is tried, 4 pixels apart.
    constexpr double probe_px = 4.0;
    const int n = static_cast<int>(std::ceil(std::fmax(t1 - t0, l1 - l0) / probe_px));
    for (int i = 0; i <= n; ++i) {
        box.top = std::fmin(t0 + probe_px * i, t1);
        box.left = std::fmin(l0 + probe_px * i, l1);
        if (!aligned_box_fits(config.reach.geometry, box))
            return false;
    }
    return true;
}

// The last output from `from` towards `dir` up to which every window fits,
// `from` fitting.
double tube_end(const path_config &config, const path_frame &f, int axis, double from, double dir,
                const double (&output)[3])
{
    const float focal = f.focal_length_px > 0.0f ? f.focal_length_px : config.reach.focal_px;
    const double step = scan_step_px / static_cast<double>(focal);
    const int steps = static_cast<int>(reach_table_span / step) + 1;
    double inside = from;
    predicted_window inside_box = box_at(config, f, axis, from, output);
    double outside = from;
    for (int k = 1; k <= steps; ++k) {
        const double p = from + dir * step * k;
        const predicted_window box = box_at(config, f, axis, p, output);
        if (!segment_fits(config, inside_box, box)) {
            outside = p;
            break;
        }
        inside = p;
        inside_box = box;
    }
    if (outside == from)
        return inside;
    for (int k = 0; k < refine_steps; ++k) {
        const double mid = 0.5 * (inside + outside);
        const predicted_window box = box_at(config, f, axis, mid, output);
        if (segment_fits(config, inside_box, box)) {
            inside = mid;
            inside_box = box;
        } else {
            outside = mid;
        }
    }
    return inside;
}

} // namespace

double reach_table_angle(int i)
{
    return -reach_table_span + table_step * i;
}

predicted_window predicted_box(const path_reach &reach, const path_frame &f, const double (&output)[3])
{
    // The same angles are more pixels at a longer focal length.
    double scale = 1.0;
    if (f.focal_length_px > 0.0f && reach.focal_px > 0.0f)
        scale = static_cast<double>(f.focal_length_px) / static_cast<double>(reach.focal_px);
    // The sides over the rows' extremes of both axes.
    const double y0 = scale * (f.lowest[0] - output[0]);
    const double y1 = scale * (f.highest[0] - output[0]);
    const double p0 = scale * (f.lowest[1] - output[1]);
    const double p1 = scale * (f.highest[1] - output[1]);
    double l = std::fmin(table_at(reach.own[edge_left], y0), table_at(reach.own[edge_left], y1));
    double r = std::fmax(table_at(reach.own[edge_right], y0), table_at(reach.own[edge_right], y1));
    double cl = std::fmin(table_at(reach.cross[edge_left], p0), table_at(reach.cross[edge_left], p1));
    double cr = std::fmax(table_at(reach.cross[edge_right], p0), table_at(reach.cross[edge_right], p1));
    if (p0 <= 0.0 && p1 >= 0.0) {
        cl = std::fmin(cl, 0.0);
        cr = std::fmax(cr, 0.0);
    }
    // The innermost the left side can be: the search takes each source
    // row's nearest record, whichever of the candidates that is.
    double l_in = std::fmax(table_at(reach.own[edge_left], y0), table_at(reach.own[edge_left], y1));
    double cl_in = std::fmax(table_at(reach.cross[edge_left], p0), table_at(reach.cross[edge_left], p1));
    if (p0 <= 0.0 && p1 >= 0.0)
        cl_in = std::fmax(cl_in, 0.0);
    l += cl;
    r += cr;
    l_in += cl_in;
    predicted_window w{};
    w.inner_top = -INFINITY;
    w.inner_left = INFINITY;
    frame_window &box = w.box;
    box.left = box.top = INFINITY;
    box.right = box.bottom = -INFINITY;
    const box_edge edges[2] = {edge_top, edge_bottom};
    const double at[2] = {reach.top_row, reach.bottom_row};
    for (int k = 0; k < 2; ++k) {
        const row_range near = rows_near(f, at[k]);
        for (int32_t i = near.first; i <= near.last; ++i) {
            const angle_triple &c = f.rows[i];
            const double y = table_at(reach.own[edges[k]], scale * (c.pitch - output[1])) +
                             table_at(reach.cross[edges[k]], scale * (c.yaw - output[0]));
            const double rho = c.rotate - output[2];
            fold_turned(l, r, y, rho, box);
            const double s = std::sin(rho);
            const double co = std::cos(rho);
            if (k == 0)
                w.inner_top = std::fmax(w.inner_top, std::fmin(s * l + co * y, s * r + co * y));
            w.inner_left = std::fmin(w.inner_left, co * l_in - s * y);
        }
    }
    w.inner_top = std::fmax(w.inner_top, box.top);
    w.inner_left = std::fmax(w.inner_left, box.left);
    return w;
}

bool aligned_box_fits(const picture_geometry &g, const frame_window &box)
{
    frame_window aligned{};
    if (!align_input_window(box, g.main_size.height, g.premain_size, aligned))
        return false;
    return aligned.width != 0 && aligned.height != 0 && window_inside_premain(g, aligned);
}

axis_interval window_tube(const path_config &config, const path_frame &f, int axis, const double (&output)[3])
{
    const double middle = 0.5 * (f.lowest[axis] + f.highest[axis]);
    const predicted_window at_middle = box_at(config, f, axis, middle, output);
    if (!segment_fits(config, at_middle, at_middle))
        return {middle, middle};
    // A larger output is a smaller correction.
    return {tube_end(config, f, axis, middle, -1.0, output), tube_end(config, f, axis, middle, 1.0, output)};
}
