// The text files of a clip directory (their columns are described in
// docs/shake-lab.md): frames.csv, truth.csv, angles.csv and trace.csv. Each
// writer throws tool_error naming the file when it cannot be written.
#pragma once

#include <string>
#include <vector>

#include "camera_geometry.h"
#include "orientation_track.h"
#include "warp_dump.h"
#include "orientation_track.h"
#include "trace_csv.h"
#include "warper_model.h"

namespace shake {

// One line per input frame: its interval's start, the window of its warp
// (warp_of[k], null when none was delivered) and the warp's state (full,
// default, partial or missing), and the library's CPU time per frame.
void write_frames_csv(const std::string &dir, int frames, const camera_geometry &camera,
                      const std::vector<const delivered_warp *> &warp_of, double library_us);

// The exact orientation at five rows of every frame: first, quarter, middle,
// three quarters, last.
void write_truth_csv(const std::string &dir, int frames, const camera_geometry &camera,
                     const orientation_track &track);

// Per frame, at the time of its top edge (the row the library's first
// rotation record stands for): the true angles, plain integrals of the
// three rates in the library's order and signs (yaw from gz, pitch from gy,
// rotate from gx), beside the angles the library's output shows, from the
// geometry (view_angles.h): the first warped frame's true angles plus the
// output's turn since then (empty where no warp was delivered).
void write_angles_csv(const std::string &dir, int frames, const camera_geometry &camera,
                      const gyro_trace &trace, const orientation_track &track,
                      const std::vector<const delivered_warp *> &warp_of);

// The trace exactly as rendered (repeated, with --loop), so that the clip can
// be measured again without the options that made it; as gyro.csv, the
// trace as the gyro recorded it. Returns its path.
std::string write_trace_csv(const std::string &dir, const gyro_trace &trace, const char *name = "trace.csv");

} // namespace shake
