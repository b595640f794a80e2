// eis-calibrate --board COLSxROWS:SIZE: the lens table and optical centre
// from a clip of a printed checkerboard, the conventional way, written as
// the same set-up keys as --lens table (docs/calibration.md, "Against a
// checkerboard"). No gyro trace takes part.
#pragma once

#include "board_scene.h"
#include "calibrate_clip.h"

namespace shake {

// Throws tool_error with one line for input that cannot be calibrated:
// unreadable frames, frames of another size than the set-up's, a board
// found in fewer than 3 frames, a lens that does not rise.
calibration calibrate_board(const calibrate_options &options, const board_spec &board, const char *program);

} // namespace shake
