#include "warp/vertical_coords.h"

#include "channel/channel_context.h"
#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "warp/lens_model.h"

namespace {

// Pitch terms of a record: f * tan(pitch) and tan(pitch) / f, each rounded
// to single precision.
struct pitch_terms {
    float ftp;
    float tpf;
};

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

bool above_tolerance(float v)
{
    return static_cast<double>(v) > compare_tolerance;
}

// A point of the main picture at EIS output scale, taken as lens-projected
// unless the output lens mapping is skipped: its position in the ideal
// picture.
void output_point_in_ideal(const channel_context &ctx, bool skip_lens, float f, float &xs, float &ys)
{
    if (skip_lens)
        return;
    float r0 = sqrt_f(xs * xs + ys * ys);
    if (above_tolerance(r0)) {
        float big_r0 = lens_to_ideal(ctx.lens, f, r0);
        ys = big_r0 * ys / r0;
        xs = big_r0 * xs / r0;
    } else {
        xs = 0.0f;
        ys = 0.0f;
    }
}

// The source row of an ideal point (xs, ys) under one record's rotation.
float candidate_row(const channel_context &ctx, const rotation_record &rec, const pitch_terms &p,
                    bool skip_lens, float f, float xs, float ys)
{
    const double df = f;
    // Pitch added by the tangent addition rule, scaled by f.
    float yp = (ys + p.ftp) / (1.0f - ys * p.tpf);
    const double sr = rec.rotate_sin;
    const double cr = rec.rotate_cos;
    if (skip_lens) {
        const double ty = rec.yaw_tan;
        // Yaw removed, in double.
        double xu = (xs - ty * df) / (1.0 + ty * xs / df);
        float rp = sqrt_f(xs * xs + yp * yp);
        float yd = above_tolerance(rp) ? yp * lens_to_image(ctx.lens, f, rp) / rp : 0.0f;
        return static_cast<float>(cr * yd - sr * static_cast<float>(xu));
    }
    float yr = static_cast<float>(yp * cr - sr * xs);
    float xr = static_cast<float>(cr * xs + yp * sr);
    float rr = sqrt_f(xr * xr + yr * yr);
    return above_tolerance(rr) ? yr * lens_to_image(ctx.lens, f, rr) / rr : 0.0f;
}

// The provisional source column of the horizontal grid's point x1 on the
// source row src_y, under the chosen record.
double provisional_column(const channel_context &ctx, const rotation_record &rec, const pitch_terms &p,
                          bool skip_lens, float f, double x1, double src_y)
{
    const double df = f;
    const double ty = rec.yaw_tan;
    const double sr = rec.rotate_sin;
    const double cr = rec.rotate_cos;
    const double scale_x = ctx.geometry.output_scale_x;
    // Pitch removed.
    float q = static_cast<float>((src_y - p.ftp) / (src_y * p.tpf + 1.0));
    if (skip_lens) {
        float xf = static_cast<float>(scale_x * x1);
        float u = static_cast<float>((xf + df * ty) / (1.0 - xf * ty / df));
        return u / cr + rec.rotate_tan * q;
    }
    double xs1 = scale_x * x1;
    float xf = static_cast<float>(xs1);
    float v = static_cast<float>((q - xs1 * sr) / cr);
    float r1 = sqrt_f(xf * xf + v * v);
    float xi = 0.0f;
    float vi = 0.0f;
    double scale = 0.0; // radial scale of the lens correction
    if (above_tolerance(r1)) {
        float big_r1 = lens_to_ideal(ctx.lens, f, r1);
        xi = big_r1 * xf / r1;
        vi = big_r1 * v / r1;
        scale = static_cast<double>(big_r1) / r1;
    }
    float u = static_cast<float>((xi + df * ty) / (1.0 - ty * xi / df));
    // The roll turns the ideal point, whose row is the source row scaled by
    // the lens correction, as the horizontal table does: with the plain
    // source row the search's bound and the table disagree by up to a few
    // pixels at the corners.
    float w = static_cast<float>((u + sr * (scale * src_y)) / cr);
    float r2 = sqrt_f(w * w + vi * vi);
    return above_tolerance(r2) ? w * lens_to_image(ctx.lens, f, r2) / r2 : 0.0f;
}

} // namespace

void compute_vcoord_half(channel_context &ctx, frame_window &bounds, grid_half half)
{
    const int32_t rows = ctx.ver_grid.rows;
    const int32_t cols = ctx.ver_grid.cols < max_grid_cols ? ctx.ver_grid.cols : max_grid_cols;
    const int32_t split = rows >> 1;
    int32_t first = half == grid_half::top ? 0 : split;
    int32_t end = half == grid_half::top ? split : rows;
    if (first < 0)
        first = 0;
    if (end > max_grid_rows)
        end = max_grid_rows;

    const frame_window &premain = ctx.geometry.premain_size;
    half_bounds b{premain.bottom, premain.top, premain.right, premain.left};
    const float f = ctx.geometry.focal_length_px;
    const double df = f;
    const float scale_x = ctx.geometry.output_scale_x;
    const float scale_y = ctx.geometry.output_scale_y;
    const bool skip_lens = (ctx.tuning.filter_flags & EIS_FILTER_SKIP_OUTPUT_LENS_MAP) != 0;
    const bool first_record_only = ctx.timing.sensor_type == 1;
    const rotation_record *records = ctx.rotation.records;
    int32_t count = ctx.rotation.count;
    if (count > EIS_MAX_SAMPLES)
        count = EIS_MAX_SAMPLES;

    // The chosen record's pitch terms carry over from point to point.
    pitch_terms chosen_terms{0.0f, 0.0f};
    for (int32_t r = first; r < end; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            warp_point &vp = ctx.ver_points[r][c];
            float xs = static_cast<float>(scale_x * vp.x);
            float ys = static_cast<float>(scale_y * vp.y);
            output_point_in_ideal(ctx, skip_lens, f, xs, ys);

            double best = 20000.0;
            int32_t chosen = 0;
            double chosen_row = vp.src_y;
            for (int32_t i = 0; i < count; ++i) {
                const rotation_record &rec = records[i];
                pitch_terms terms{static_cast<float>(df * rec.pitch_tan),
                                  static_cast<float>(rec.pitch_tan / df)};
                float y_i = candidate_row(ctx, rec, terms, skip_lens, f, xs, ys);
                if (first_record_only) {
                    chosen_row = y_i;
                    chosen_terms = terms;
                    break;
                }
                double d = y_i - rec.row_y;
                double distance = d > compare_tolerance ? d : -d;
                // Not above: a later record wins a tie within the tolerance.
                if (!exceeds(distance, best)) {
                    best = distance;
                    chosen = i;
                    chosen_row = y_i;
                    chosen_terms = terms;
                }
            }

            vp.src_y = chosen_row;
            b.add_row(chosen_row);
            warp_point &hp = ctx.hor_points[r][c];
            double column =
                provisional_column(ctx, records[chosen], chosen_terms, skip_lens, f, hp.x, chosen_row);
            b.add_col(column);
            hp.y = chosen_row;
            hp.src_x = column;
        }
    }
    bounds.top = b.min_row;
    bounds.bottom = b.max_row;
    bounds.left = b.min_col;
    bounds.right = b.max_col;
}
