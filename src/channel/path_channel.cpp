#include "channel/path_channel.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "channel/warp_apply.h"
#include "motion/rotation_records.h"
#include "motion/sample_selection.h"
#include "shared/float_math.h"
#include "utils_log.h"
#include "warp/vertical_coords.h"
#include "window/input_window.h"
#include "window/path_reach.h"
#include "window/warp_descriptor.h"
#include "window/warp_update.h"

namespace {

const char *const fn = "eis_set_path_mc";

constexpr uint32_t default_recentre_frames = 1000;
constexpr float default_margin_px = 4.0f;
constexpr float largest_margin_px = 256.0f;
constexpr float default_roll_share = 0.5f;
// The reach is searched up to this correction, radians, to within 2^-10 of it.
constexpr double largest_reach = 0.25;
constexpr int reach_steps = 10;

// Rows spread evenly from the top to the bottom of the picture.
constexpr int32_t probe_rows = 8;

// Whether every row corrected by e fits (the roll's reach).
bool correction_fits(channel_context &ctx, const angle_triple &e)
{
    angle_triple rows[probe_rows];
    for (angle_triple &r : rows)
        r = e;
    frame_window scratch{};
    return searched_window_fits(ctx, rows, probe_rows, scratch);
}

// The largest a in [0, largest_reach] (to 2^-reach_steps of it) whose roll
// correction sign * a fits; -1 when not even 0 does.
double roll_reach_along(channel_context &ctx, double sign)
{
    if (!correction_fits(ctx, {}))
        return -1.0;
    double inside = 0.0;
    double outside = largest_reach;
    for (int i = 0; i < reach_steps; ++i) {
        const double a = 0.5 * (inside + outside);
        if (correction_fits(ctx, {0.0, 0.0, sign * a}))
            inside = a;
        else
            outside = a;
    }
    return inside;
}

// The search's bounding box before alignment with every row corrected by
// e: the workers' bounds of both halves.
frame_window searched_box(channel_context &ctx, const angle_triple &e)
{
    angle_triple rows[probe_rows];
    for (angle_triple &r : rows)
        r = e;
    const channel_setup &setup = ctx.setup();
    rotation_records rotation{};
    build_rotation_records(setup.geometry, rows, probe_rows, rotation);
    const warp_inputs in{setup.lens, setup.geometry, setup.timing, ctx.frame, rotation};
    worker_results &halves = ctx.warp.workers;
    compute_vcoord_half(in, ctx.warp.ver_grid, ctx.warp, halves.top_half_bounds, grid_half::top);
    compute_vcoord_half(in, ctx.warp.ver_grid, ctx.warp, halves.bottom_half_bounds, grid_half::bottom);
    return combine_halves(halves);
}

// The reach's tables: each edge of the box along its own axis and what the
// other axis adds, one search per entry and axis.
void measure_box_tables(channel_context &ctx, path_reach &reach)
{
    const frame_window rest = searched_box(ctx, {});
    for (int i = 0; i < reach_table_size; ++i) {
        const double a = reach_table_angle(i);
        const frame_window by_pitch = searched_box(ctx, {0.0, a, 0.0});
        const frame_window by_yaw = searched_box(ctx, {a, 0.0, 0.0});
        reach.own[edge_top][i] = by_pitch.top;
        reach.own[edge_bottom][i] = by_pitch.bottom;
        reach.cross[edge_left][i] = by_pitch.left - rest.left;
        reach.cross[edge_right][i] = by_pitch.right - rest.right;
        reach.own[edge_left][i] = by_yaw.left;
        reach.own[edge_right][i] = by_yaw.right;
        reach.cross[edge_top][i] = by_yaw.top - rest.top;
        reach.cross[edge_bottom][i] = by_yaw.bottom - rest.bottom;
    }
    const picture_geometry &g = ctx.setup().geometry;
    const double h = g.premain_height;
    reach.top_row = h > 0.0 ? std::fmin(1.0, std::fmax(0.0, (rest.top - g.premain_size.top) / h)) : 0.0;
    reach.bottom_row = h > 0.0 ? std::fmin(1.0, std::fmax(0.0, (rest.bottom - g.premain_size.top) / h)) : 1.0;
}

// The roll that uses at most `share` of the margin across and down of the
// rest window (half sizes hw, hh inside the pre-main picture): a window
// turned by theta reaches hh |sin theta| + hw (cos theta - 1) further across
// and hw |sin theta| + hh (cos theta - 1) further down.
double roll_within_share(double share, const frame_window &rest, const picture_geometry &g, double largest)
{
    const double hw = 0.5 * rest.width;
    const double hh = 0.5 * rest.height;
    const double margin_x = 0.5 * (g.premain_size.width - rest.width);
    const double margin_y = 0.5 * (g.premain_size.height - rest.height);
    double lo = 0.0;
    double hi = largest;
    for (int i = 0; i < reach_steps; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double s = std::fabs(static_cast<double>(sin_f(static_cast<float>(mid))));
        const double c = static_cast<double>(cos_f(static_cast<float>(mid)));
        if (hh * s + hw * (c - 1.0) <= share * margin_x && hw * s + hh * (c - 1.0) <= share * margin_y)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// What the record asks for, with the defaults of the fields it lacks or
// leaves 0. False (logged) for a value the controller cannot honour.
bool take_record(const eis_path_setup &given, uint32_t size, eis_path_setup &p)
{
    std::memset(&p, 0, sizeof p);
    std::memcpy(&p, &given, size < sizeof p ? size : sizeof p);
    if (p.mode != EIS_PATH_FILTERS && p.mode != EIS_PATH_CONTROLLER) {
        log_error(fn, "Path mode %u is not one of 0 (filters) and 1 (controller).\n", p.mode);
        return false;
    }
    if (p.lookahead_frames > EIS_PATH_MAX_LOOKAHEAD) {
        log_error(fn, "Look-ahead of %u frames is above %u.\n", p.lookahead_frames, EIS_PATH_MAX_LOOKAHEAD);
        return false;
    }
    if (!(p.margin_px >= 0.0f && p.margin_px <= largest_margin_px)) {
        log_error(fn, "Path margin %f px must be a number from 0 to %.0f.\n", static_cast<double>(p.margin_px),
                  static_cast<double>(largest_margin_px));
        return false;
    }
    if (!(p.roll_share >= 0.0f && p.roll_share <= 1.0f)) {
        log_error(fn, "Path roll share %f must be a number from 0 to 1.\n", static_cast<double>(p.roll_share));
        return false;
    }
    if (p.recentre_frames == 0)
        p.recentre_frames = default_recentre_frames;
    if (p.margin_px == 0.0f)
        p.margin_px = default_margin_px;
    if (p.roll_share == 0.0f)
        p.roll_share = default_roll_share;
    return true;
}

} // namespace

bool searched_window_fits(channel_context &ctx, const angle_triple *rows, int32_t count, frame_window &final_input)
{
    const channel_setup &setup = ctx.setup();
    const picture_geometry &g = setup.geometry;
    rotation_records rotation{};
    build_rotation_records(g, rows, count, rotation);
    const warp_inputs in{setup.lens, g, setup.timing, ctx.frame, rotation};
    const output_coverage c = cover_output(g, ctx.frame.focal_length_px, rotation);
    if (!(c.horizontal() && c.top && c.bottom))
        return false;
    worker_results &halves = ctx.warp.workers;
    compute_vcoord_half(in, ctx.warp.ver_grid, ctx.warp, halves.top_half_bounds, grid_half::top);
    compute_vcoord_half(in, ctx.warp.ver_grid, ctx.warp, halves.bottom_half_bounds, grid_half::bottom);
    window_state win{};
    if (window_from_halves(g, c, halves, win) != search_window)
        return false;
    if (!program_window(in, ctx.warp, win))
        return false;
    final_input = win.final_input;
    return final_input.width != 0 && final_input.height != 0 && window_inside_premain(g, final_input);
}

bool measure_window_reach(channel_context &ctx, double roll_share, float margin_px, path_reach &reach)
{
    reach = {};
    const table_grid hor_grid = ctx.warp.hor_grid;
    const float f = ctx.frame.focal_length_px;
    reach.focal_px = f;
    reach.geometry = ctx.setup().geometry;
    reach.margin_px = margin_px;
    frame_window rest{};
    const angle_triple at_rest[probe_rows] = {};
    const bool fits = f > 0.0f && searched_window_fits(ctx, at_rest, probe_rows, rest);
    if (fits) {
        // The roll first: the share of the margin it may take, up to what
        // the window takes at all.
        const double largest = std::fmin(roll_reach_along(ctx, 1.0), roll_reach_along(ctx, -1.0));
        const double roll = roll_within_share(roll_share, rest, ctx.setup().geometry, largest);
        reach.roll = {-roll, roll};
        measure_box_tables(ctx, reach);
    }
    // The search wrote the working points; a thread start resets them, and
    // so does this, so that the first frame finds them as it would have.
    ctx.warp.hor_grid = hor_grid;
    reset_warp_points(ctx.warp);
    ctx.warp.workers = {};
    return fits;
}

int32_t configure_path(const eis_path_setup &given, uint32_t size, channel_context &ctx)
{
    eis_path_setup p{};
    if (!take_record(given, size, p))
        return -1;
    path_config fresh{};
    fresh.mode = p.mode;
    fresh.lookahead = p.lookahead_frames;
    fresh.recentre_rate = 1.0 / static_cast<double>(p.recentre_frames);
    fresh.window_tube = window_tube;
    if (path_controller_on(fresh)) {
        if (!measure_window_reach(ctx, p.roll_share, p.margin_px, fresh.reach)) {
            log_error(fn, "Channel %d: the EIS output window has no room to move in the premain picture.\n",
                      ctx.setup().channel);
            return -1;
        }
        const path_reach &r = fresh.reach;
        constexpr int rest = reach_table_size / 2;
        log_info(fn,
                 "Channel %d: path controller, look-ahead %u frames, window at rest %f..%f x %f..%f px, "
                 "rotate %f..%f rad.\n",
                 ctx.setup().channel, p.lookahead_frames, r.own[edge_left][rest], r.own[edge_right][rest],
                 r.own[edge_top][rest], r.own[edge_bottom][rest], r.roll.lo, r.roll.hi);
    }
    // Part of the set-up from here: the channel is not running, and the
    // first open fixes it until the next set-up.
    writable_setup(ctx).path = fresh;
    ctx.path = {};
    return 0;
}

bool run_path_step(channel_context &ctx, uint32_t tag, float &focal_length_px, uint32_t &planned_tag)
{
    const channel_setup &setup = ctx.setup();
    const path_config &config = setup.path;
    path_state &state = ctx.path;
    integrate_camera(ctx.frame, setup.gyro, setup.geometry.gyro_scale, ctx.motion.samples, state);
    if (!get_gyro_sample_in_rs_linear(setup.timing, ctx.frame, setup.channel, state.samples)) {
        log_error("is_eis_data_ready", "Unknow sensor type.\n");
        state.samples.selected_count = 0;
    }
    push_path_frame(config, tag, ctx.frame.focal_length_px, state);
    if (!horizon_full(config, state)) {
        planned_tag = 0;
        return false;
    }
    angle_triple corrections[EIS_MAX_SAMPLES];
    const path_frame &planned = plan_oldest_frame(config, state, corrections);
    build_rotation_records(setup.geometry, corrections, planned.count, ctx.motion.rotation);
    log_record_angles(ctx.motion.rotation, setup.channel);
    planned_tag = planned.tag;
    focal_length_px = planned.focal_length_px;
    pop_path_frame(state);
    return true;
}

void hand_out_horizon(channel_context &ctx)
{
    path_state &state = ctx.path;
    if (state.count == 0)
        return;
    const warp_descriptor kept = ctx.output.descriptor;
    const uint32_t kept_tag = ctx.apply_info.frame_tag;
    const channel_setup &setup = ctx.setup();
    const picture_geometry &g = setup.geometry;
    while (state.count > 0) {
        warp_descriptor &d = ctx.output.descriptor;
        d = kept;
        make_passthrough_warp(d, g.main_size, g.premain_size);
        ctx.apply_info.frame_tag = state.horizon[state.first].tag;
        deliver_warp(setup.callbacks, setup.channel, d, ctx.apply_info);
        pop_path_frame(state);
    }
    ctx.output.descriptor = kept;
    ctx.apply_info.frame_tag = kept_tag;
}
