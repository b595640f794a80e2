// The margin-aware camera path: the camera's orientation integrated with
// only the sensor's offset removed, and the output's orientation chosen per
// frame inside the tube of orientations whose corrections the window can
// still reach, holding still while the tube allows.
//
// Per axis (yaw, pitch, rotate) the tube of frame t is where the output
// orientation p may lie so that every row's correction c_row - p stays
// inside the window's reach [lo, hi]: [max c - hi, min c - lo]. With a
// look-ahead of k frames the path of frame t is the first step of the
// shortest path (the taut string) from the previous output through the
// tubes of frames t .. t + k; the taut string is at once the path of least
// motion and of least acceleration for any convex cost of the steps, and
// needs one pass over the horizon per axis. While no tube forces a bend the
// step is the recentring pull (towards the tube's middle, 1/recentre_frames
// of the way), held to what every tube ahead allows; k = 0 is the plain
// hold-until-pushed path with that pull.
//
// Everything is fixed-size: the horizon holds at most
// EIS_PATH_MAX_LOOKAHEAD + 1 frames of rows.
#pragma once

#include <cstdint>

#include "eis_mc.h"
#include "motion/gyro_integration.h"
#include "motion/sample_selection.h"
#include "shared/camera_setup.h"

struct frame_input;
struct motion_setup;

constexpr uint32_t path_horizon_capacity = EIS_PATH_MAX_LOOKAHEAD + 1;
constexpr int path_axis_count = 3; // yaw, pitch, rotate, as in angle_triple

struct axis_interval {
    double lo;
    double hi;
};

// The window's reach is a model of the window search's bounding box before
// alignment (pre-main pixels from the optical centre), measured at set-up
// with every row corrected alike, and evaluated per frame at the frame's
// own rows: the box's top over the records near the row the rest window's
// top sits on, its bottom likewise, its sides over the rows' extremes; the
// roll turns the box's corners. The alignment is then applied to that box
// as the window programming applies it, so the tube holds the outputs whose
// aligned window the picture holds, to the model's accuracy (margin_px).
constexpr int reach_table_size = 41;
constexpr double reach_table_span = 0.3; // radians either way of rest
enum box_edge : int { edge_top, edge_bottom, edge_left, edge_right, box_edge_count };

struct path_reach {
    // own[e][i]: edge e with its own axis (pitch for top and bottom, yaw for
    // the sides) at table angle i, the other axes 0; cross[e][i]: what the
    // other axis at angle i adds to it. Angle i is
    // -span + i * 2 span / (size - 1) at the focal length focal_px.
    double own[box_edge_count][reach_table_size];
    double cross[box_edge_count][reach_table_size];
    // Where the rest window's top and bottom sit among a frame's rows, as
    // fractions from the first row to the last.
    double top_row;
    double bottom_row;
    double margin_px; // how far each edge may lie from the model's
    axis_interval roll;
    float focal_px;
    picture_geometry geometry; // the picture the aligned window must stay inside
    // A reach of the middle row's correction independent of the frame, used
    // where no window model is given (window_tube null).
    axis_interval fixed[2];
};

struct path_config;
struct path_frame;
// The tube of yaw (axis 0) or pitch (1) of a frame with the outputs of the
// other axes at `output`; exact: its ends to half a pixel, else to a few
// pixels, inside (for the frames ahead).
using window_tube_fn = axis_interval (*)(const path_config &config, const path_frame &f, int axis,
                                         const double (&output)[3], bool exact);

// The controller as eis_set_path_mc chose it; mode EIS_PATH_FILTERS (0, as a
// set-up leaves it) is the tuning block's filters.
struct path_config {
    uint32_t mode;
    uint32_t lookahead;   // frames
    double recentre_rate; // share of the offset from the tube's middle taken back per frame
    path_reach reach;
    window_tube_fn window_tube; // the window's own (window/path_reach.h)
};

// One frame inside the horizon: its rows' camera orientations, what its
// warp goes out with, and its tube.
struct path_frame {
    angle_triple rows[EIS_MAX_SAMPLES];
    int32_t count;
    uint32_t tag;
    float focal_length_px;
    // Per axis: the rows' least and largest angle, and the bottom row's
    // less the top row's.
    double lowest[path_axis_count];
    double highest[path_axis_count];
    double spread[path_axis_count];
    // Yaw and pitch tubes with the outputs as they stood when the frame came
    // in: the string's view of the frames ahead. The planned frame's own are
    // taken again with its planned roll and yaw.
    axis_interval ahead[2];
};

// The tube of a frame for one axis with the other axes' outputs at output:
// rotate from the roll's reach, yaw and pitch from the window's.
axis_interval frame_tube(const path_config &config, const path_frame &f, int axis,
                         const double (&output)[path_axis_count], bool exact);

// Survives close and open like the rest of the motion state; only the
// horizon is emptied at close. A set-up clears it.
struct path_state {
    double camera[path_axis_count]; // radians, gyro rates less the shift
    motion_samples samples;         // the camera's per-sample triples and their row selection
    path_frame horizon[path_horizon_capacity];
    uint32_t first; // slot of the oldest frame
    uint32_t count; // frames held
    double output[path_axis_count];
    bool output_started; // false until the first frame is planned
    bool opened;         // the channel was opened since its set-up: the path is fixed
};

inline bool path_controller_on(const path_config &config)
{
    return config.mode == EIS_PATH_CONTROLLER;
}

// Integrates the frame's samples into the camera's orientation, one triple
// per sample into state.samples.sample_angles. An axis with an integrator
// callback takes the callback's angle from filtered (today's triples of the
// same samples); the others add (reading - shift) / D.
void integrate_camera(const frame_input &frame, const motion_setup &setup, double gyro_scale,
                      const motion_samples &filtered, path_state &state);

// Appends the frame whose rows were selected into state.samples to the
// horizon. The caller plans and pops before the horizon
// would overflow (horizon_full).
// Its tubes ahead are taken with state.output (with a look-ahead only).
void push_path_frame(const path_config &config, uint32_t tag, float focal_length_px, path_state &state);

// True when the oldest frame has its whole look-ahead and can be planned.
bool horizon_full(const path_config &config, const path_state &state);

// Plans the oldest frame's output orientation into state.output, the roll
// first (the yaw and pitch tubes narrow with the roll correction), and writes
// its rows' corrections (camera - output) into corrections; returns the
// frame, which stays held until pop_path_frame.
const path_frame &plan_oldest_frame(const path_config &config, path_state &state,
                                    angle_triple (&corrections)[EIS_MAX_SAMPLES]);
void pop_path_frame(path_state &state);

// The tube of one axis over rows [cmin, cmax] spread by `spread` (bottom
// minus top) for the reach r of the middle row's correction.
axis_interval path_tube(double cmin, double cmax, double spread, const axis_interval &r);

// First step of the taut string from x0 through tubes[0 .. n-1] (one frame
// apart), preferring the step `preferred` where no tube bends the string.
double taut_string_step(double x0, const axis_interval *tubes, uint32_t n, double preferred);
