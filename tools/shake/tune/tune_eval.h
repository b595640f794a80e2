// One candidate set-up replayed over one trace and measured from the
// geometry, and the parallel evaluation of many.
//
// The replay drives channel 0, its callbacks reaching their state through a
// static, so one process replays one set-up at a time: each evaluation runs
// in a process of its own, forked from one that has not used the library
// yet, and the evaluations run side by side. The parent keeps the traces, frames and
// orientation tracks; the children inherit them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_geometry.h"
#include "eis_mc.h"
#include "frame_builder.h"
#include "frame_control.h"
#include "orientation_track.h"
#include "output_path.h"
#include "setup_file.h"
#include "trace_csv.h"
#include "tune_knobs.h"

namespace tune {

struct tune_trace {
    std::string name;
    gyro_trace trace;
    replay_frames frames;
    std::unique_ptr<shake::orientation_track> track;
};

struct tune_problem {
    tool_setup given;       // the --setup file (the defaults without one): what the tuned set-up keeps
    eis_setup_info base{};  // given.record
    frame_control_settings base_control; // given.frame_control
    shake::camera_geometry camera;
    double exposure_ms = 10.0;
    double path_sigma_frames = 9.0;
    std::vector<tune_trace> traces;
    std::string scratch_dir; // for the warp dumps of the children
};

struct named_trace {
    std::string name;
    gyro_trace trace;
};

// The problem of tuning the base set-up on the traces (the frames the
// library sees through the set-up's gyro correction, the motion as the
// trace recorded it, as eis-render shows it), each repeated to
// `seconds` when that is positive: looped, or with `bounce` every other copy
// played backwards (as eis-render --loop and --bounce). Throws tool_error for a set-up the
// tools cannot read or that describes no camera, and for a trace without
// two whole frames. The library is not called.
tune_problem make_problem(const tool_setup &setup, std::vector<named_trace> traces,
                          double seconds, double exposure_ms, double path_sigma_s, bool bounce = false);

// Replays trace `trace` with the knobs (their path block instead of the
// given file's) and measures the output. Runs the library: call it only in
// a process of its own. Throws tool_error.
shake::output_shake evaluate_here(const tune_problem &problem, const knobs &k, size_t trace);

struct job_result {
    bool ok = false;
    char message[240] = {};
    shake::output_shake shake;
};

// Runs jobs 0..count-1, each in a forked child (at most `workers` at a
// time), calling done(i, result) in the parent as each one ends.
void run_forked(size_t count, int workers, const std::function<job_result(size_t)> &work,
                const std::function<void(size_t, const job_result &)> &done);

} // namespace tune
