// The comparison of the input, the library's output and the peers' outputs:
// one row per method, printed as a table and written as CSV, ranked by
// residual motion and wobble, with the measured reasons where a peer does
// better than the library.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clip_frames.h"
#include "clip_metrics.h"
#include "exact_motion.h"

namespace shake {

struct method_row {
    clip_metrics measured;
    std::optional<exact_motion> exact; // input and library only, from the geometry
    double cpu_ms_per_frame = -1;      // < 0: not applicable (the input)
    double wall_ms_per_frame = -1;
    // The library only: the warper model applying its warps in software, ms
    // per frame (< 0: not measured). The camera's warper does it in hardware.
    double warper_model_ms_per_frame = -1;
    std::string settings;
    // A rendering of the library with another set-up (--method): its CPU
    // figure is the library's tables, not a peer's whole-picture work.
    bool library_with_other_setup = false;
    int lookahead_frames = 0; // future frames the method uses per frame
    // The floor at the row's crop (motion_floor.h), for rows whose window
    // stays in the picture at a set crop; floor_crop 0: none. Beside it the
    // least with the window's true reach (the rolled window held inside the
    // picture): what a per-axis path is held to, at least the floor.
    double floor_crop = 0, floor_px = 0, true_reach_px = 0;
};

// What the reasons are drawn from, besides the rows.
struct library_context {
    int frames = 0;
    int frames_at_margin = 0; // windows touching the input's edge
    window_travel travel;
    std::vector<std::pair<std::string, int>> states; // window state -> frames
};

// One line per peer that beats the library on residual motion or wobble,
// saying by how much and what was measured that explains it.
std::vector<std::string> comparison_notes(const std::vector<method_row> &rows, const library_context &lib);

// The table, then what its CPU column compares, the exact figures, the
// rankings and the notes.
void print_table(std::ostream &out, const std::vector<method_row> &rows,
                 const std::vector<std::string> &notes);

// What the CPU column holds: the library's figure is its table computation
// alone (with the warper model's cost beside it), the peers' is filtering
// whole pictures in software. Empty when no row has a CPU figure.
std::string cpu_column_note(const std::vector<method_row> &rows);
void write_csv(std::ostream &out, const std::vector<method_row> &rows);

// Per-pair motion of one method, for the plots.
void write_motion_csv(std::ostream &out, const method_row &row);

} // namespace shake
