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

struct frame_input;
struct motion_setup;

constexpr uint32_t path_horizon_capacity = EIS_PATH_MAX_LOOKAHEAD + 1;
constexpr int path_axis_count = 3; // yaw, pitch, rotate, as in angle_triple

struct axis_interval {
    double lo;
    double hi;
};

// Spreads of a frame's rows (bottom row's angle minus top row's, radians)
// at which the reach is measured: rolling shutter stretches or squeezes the
// window, and its alignment rounds the stretched size up.
constexpr int path_spread_count = 5;
constexpr double path_spreads[path_spread_count] = {-0.03, -0.01, 0.0, 0.01, 0.03};

// Roll corrections at which the reach of yaw and pitch is measured: level i
// is i / (path_roll_levels - 1) of the roll's reach. A frame uses the first
// level at or above its rows' largest roll correction.
constexpr int path_roll_levels = 3;

// The corrections the window can take, radians, in the angle triple's order
// and signs, at the focal length focal_px (a longer focal length narrows
// them in proportion). Yaw and pitch: the range of the middle row's
// correction for rows spread evenly by path_spreads[j], per roll level;
// rotate: the range of every row's.
struct path_reach {
    axis_interval by_spread[path_roll_levels][2][path_spread_count];
    axis_interval roll;
    float focal_px;
};

// The reach of yaw (axis 0) or pitch (1) at a roll level for rows spread by
// `spread` at the focal length f: the tighter of the two measured spreads
// around it, and beyond the measured ones the outermost less the excess.
axis_interval reach_for_spread(const path_reach &reach, int level, int axis, double spread, float f);

// The roll level that holds a roll correction of magnitude m.
int roll_level_for(const path_reach &reach, double m);

// The controller as eis_set_path_mc chose it; mode EIS_PATH_FILTERS (0, as a
// set-up leaves it) is the tuning block's filters.
struct path_config {
    uint32_t mode;
    uint32_t lookahead;   // frames
    double recentre_rate; // share of the offset from the tube's middle taken back per frame
    path_reach reach;     // margin and roll share already taken off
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
};

// The tube of a frame for one axis: rotate from the roll's reach, yaw and
// pitch at the roll level of the roll correction the frame gets with the
// output's roll at output_roll.
axis_interval frame_tube(const path_config &config, const path_frame &f, int axis, double output_roll);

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

struct camera_path {
    path_config config;
    path_state state;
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
void push_path_frame(uint32_t tag, float focal_length_px, path_state &state);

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
