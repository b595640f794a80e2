#include "window/path_reach.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "shared/float_math.h"
#include "window/warp_input.h"
#include "window/warp_update.h"

namespace {

constexpr double table_step = 2.0 * reach_table_span / (reach_table_size - 1);
// The tube's ends are found by stepping out from the middle by this many
// pixels, each step checked whole (every start edge along it with the
// furthest end edge, so a long step skips no rounding), then halving the
// step that fails to half a pixel.
constexpr double scan_step_px = 32.0;
constexpr int refine_steps = 6;
constexpr int coarse_refine_steps = 3;
constexpr double side_allowance_px = 4.0;

// The lesser and the greater of two numbers, inline: these run a few
// thousand times a frame.
double lesser(double a, double b)
{
    return b < a ? b : a;
}

double greater(double a, double b)
{
    return b > a ? b : a;
}

// Linear between entries, and along the outermost segment beyond them.
double table_at(const double (&t)[reach_table_size], double angle)
{
    double u = (angle + reach_table_span) / table_step;
    // Truncation is the floor for u >= 0; below 0 (or not a number) the
    // first segment is used.
    int i = !(u >= 0.0) ? 0 : u >= reach_table_size - 2 ? reach_table_size - 2 : static_cast<int>(u);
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

// What a tube's scan keeps fixed of a frame: per edge (top, bottom) the
// extremes of the rows whose record the edge can take, and their turn by
// the roll correction at the output roll.
struct frame_edges {
    double pitch[2][2]; // [edge][least, largest], camera angles
    double yaw[2][2];
    double sin_roll[2][2];
    double cos_roll[2][2];
};

frame_edges edges_of(const path_reach &reach, const path_frame &f, double output_roll)
{
    frame_edges e{};
    const double at[2] = {reach.top_row, reach.bottom_row};
    for (int k = 0; k < 2; ++k) {
        const row_range near = rows_near(f, at[k]);
        const angle_triple &first = f.rows[near.first];
        double p[2] = {first.pitch, first.pitch};
        double y[2] = {first.yaw, first.yaw};
        double r[2] = {first.rotate, first.rotate};
        for (int32_t i = near.first + 1; i <= near.last; ++i) {
            const angle_triple &c = f.rows[i];
            p[0] = lesser(p[0], c.pitch);
            p[1] = greater(p[1], c.pitch);
            y[0] = lesser(y[0], c.yaw);
            y[1] = greater(y[1], c.yaw);
            r[0] = lesser(r[0], c.rotate);
            r[1] = greater(r[1], c.rotate);
        }
        for (int j = 0; j < 2; ++j) {
            e.pitch[k][j] = p[j];
            e.yaw[k][j] = y[j];
            e.sin_roll[k][j] = std::sin(r[j] - output_roll);
            e.cos_roll[k][j] = std::cos(r[j] - output_roll);
        }
    }
    return e;
}

// Least and largest of a table over [a, b] (its ends; the tables are
// monotone or, across 0, have their extreme there).
axis_interval table_range(const double (&t)[reach_table_size], double a, double b, bool has_zero_extreme)
{
    const double u = table_at(t, a);
    const double v = table_at(t, b);
    axis_interval r{lesser(u, v), greater(u, v)};
    if (has_zero_extreme && a <= 0.0 && b >= 0.0) {
        const double z = table_at(t, 0.0);
        r = {lesser(r.lo, z), greater(r.hi, z)};
    }
    return r;
}

predicted_window box_from_edges(const path_reach &reach, const path_frame &f, const frame_edges &e,
                                const double (&output)[3])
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
    const axis_interval own_l = table_range(reach.own[edge_left], y0, y1, false);
    const axis_interval own_r = table_range(reach.own[edge_right], y0, y1, false);
    const axis_interval cross_l = table_range(reach.cross[edge_left], p0, p1, true);
    const axis_interval cross_r = table_range(reach.cross[edge_right], p0, p1, true);
    const double l = own_l.lo + cross_l.lo;
    const double r = own_r.hi + cross_r.hi;
    // The innermost the left side can be: the search takes each source
    // row's nearest record, whichever of the candidates that is.
    const double l_in = own_l.hi + cross_l.hi;
    predicted_window w{};
    frame_window &box = w.box;
    box.left = box.top = std::numeric_limits<double>::infinity();
    box.right = box.bottom = -std::numeric_limits<double>::infinity();
    w.inner_top = -std::numeric_limits<double>::infinity();
    w.inner_left = std::numeric_limits<double>::infinity();
    const box_edge edges[2] = {edge_top, edge_bottom};
    for (int k = 0; k < 2; ++k) {
        const axis_interval own = table_range(reach.own[edges[k]], scale * (e.pitch[k][0] - output[1]),
                                              scale * (e.pitch[k][1] - output[1]), false);
        const axis_interval cross = table_range(reach.cross[edges[k]], scale * (e.yaw[k][0] - output[0]),
                                                scale * (e.yaw[k][1] - output[0]), true);
        const double y_out = k == 0 ? own.lo + cross.lo : own.hi + cross.hi;
        const double y_in = k == 0 ? own.hi + cross.hi : own.lo + cross.lo;
        for (int j = 0; j < 2; ++j) {
            // The picture turned as the rotation records turn it.
            const double sn = e.sin_roll[k][j];
            const double cs = e.cos_roll[k][j];
            for (double x : {l, r}) {
                const double tx = cs * x - sn * y_out;
                const double ty = sn * x + cs * y_out;
                box.left = lesser(box.left, tx);
                box.right = greater(box.right, tx);
                box.top = lesser(box.top, ty);
                box.bottom = greater(box.bottom, ty);
            }
            if (k == 0)
                w.inner_top = greater(w.inner_top, lesser(sn * l + cs * y_in, sn * r + cs * y_in));
            w.inner_left = lesser(w.inner_left, cs * l_in - sn * y_in);
        }
    }
    w.inner_top = greater(w.inner_top, box.top);
    w.inner_left = greater(w.inner_left, box.left);
    return w;
}

// The box the search would find with this axis's output at p, the other
// axis's sides at rest: the other axis has its own tube, and a frame that its
// output does not yet hold must not close this one.
predicted_window box_at(const path_config &config, const path_frame &f, const frame_edges &e, int axis, double p,
                        const double (&output)[3])
{
    double o[3] = {output[0], output[1], output[2]};
    o[axis] = p;
    predicted_window w = box_from_edges(config.reach, f, e, o);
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
    box.bottom = greater(a.bottom, b.bottom) + m;
    box.right = greater(a.right, b.right) + mx;
    const double t0 = lesser(a.top, b.top) - m;
    const double t1 = greater(wa.inner_top, wb.inner_top) + m;
    const double l0 = lesser(a.left, b.left) - mx;
    const double l1 = greater(wa.inner_left, wb.inner_left) + m;
    // A start edge further in can round the size up past the picture's end
    // (the size is rounded up from the start edge, which moves in steps of
    // 8): every start edge of the range is tried, 8 pixels apart (each
    // step of the grid once).
    constexpr double probe_px = 8.0;
    const int n = static_cast<int>(std::ceil(greater(t1 - t0, l1 - l0) / probe_px));
    for (int i = 0; i <= n; ++i) {
        box.top = lesser(t0 + probe_px * i, t1);
        box.left = lesser(l0 + probe_px * i, l1);
        if (!aligned_box_fits(config.reach.geometry, box))
            return false;
    }
    return true;
}

// The last output from `from` towards `dir` up to which every window fits,
// `from` fitting.
double tube_end(const path_config &config, const path_frame &f, const frame_edges &e, int axis, double from,
                double dir, const double (&output)[3], int halvings)
{
    const float focal = f.focal_length_px > 0.0f ? f.focal_length_px : config.reach.focal_px;
    const double step = scan_step_px / static_cast<double>(focal);
    const int steps = static_cast<int>(reach_table_span / step) + 1;
    double inside = from;
    predicted_window inside_box = box_at(config, f, e, axis, from, output);
    double outside = from;
    for (int k = 1; k <= steps; ++k) {
        const double p = from + dir * step * k;
        const predicted_window box = box_at(config, f, e, axis, p, output);
        if (!segment_fits(config, inside_box, box)) {
            outside = p;
            break;
        }
        inside = p;
        inside_box = box;
    }
    if (outside == from)
        return inside;
    for (int k = 0; k < halvings; ++k) {
        const double mid = 0.5 * (inside + outside);
        const predicted_window box = box_at(config, f, e, axis, mid, output);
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
    return box_from_edges(reach, f, edges_of(reach, f, output[2]), output);
}

bool aligned_box_fits(const picture_geometry &g, const frame_window &box)
{
    frame_window aligned{};
    if (!align_input_window(box, g.main_size.height, g.premain_size, aligned))
        return false;
    return aligned.width != 0 && aligned.height != 0 && window_inside_premain(g, aligned);
}

axis_interval window_tube(const path_config &config, const path_frame &f, int axis, const double (&output)[3],
                          bool exact)
{
    const double middle = 0.5 * (f.lowest[axis] + f.highest[axis]);
    const frame_edges e = edges_of(config.reach, f, output[2]);
    const predicted_window at_middle = box_at(config, f, e, axis, middle, output);
    if (!segment_fits(config, at_middle, at_middle))
        return {middle, middle};
    // A larger output is a smaller correction.
    const int halvings = exact ? refine_steps : coarse_refine_steps;
    return {tube_end(config, f, e, axis, middle, -1.0, output, halvings),
            tube_end(config, f, e, axis, middle, 1.0, output, halvings)};
}
