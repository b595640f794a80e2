// eis-compare's run: measures a rendered clip's input, the library's output,
// the outputs of other renderings of the same input (--method) and of the
// peers (ffmpeg's vidstab and deshake) side by side, and prints and writes
// the comparison (docs/shake-lab.md).
#pragma once

#include <string>
#include <vector>

#include "progress_board.h"

namespace shake {

struct compare_options {
    std::string clip;
    std::string csv;
    bool no_peers = false;
    unsigned jobs = 0;
    int reference_frames = 12;
    bool verbose = false;
    std::vector<std::string> methods; // NAME=CLIP: the library output of another clip of the same input
    std::string peers_crop_of; // a --method NAME whose crop the zoomed peers take; empty: the library's
};

// Prints the comparison on standard output and writes CLIP/compare/ (or
// --csv); progress goes to the board. Throws metrics_error or tool_error
// with one line.
void run_comparison(const compare_options &options, progress_board &board, const char *program);

} // namespace shake
