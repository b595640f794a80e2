// eis-compare: measures a rendered clip's input, the library's output and
// the other stabilisers' outputs on the same clip, and prints the
// comparison. See docs/shake-lab.md; the run is comparison_run.h's.
#include <CLI/CLI.hpp>

#include "command_line.h"
#include "comparison_run.h"
#include "progress_board.h"
#include "tool_error.h"
#include "tool_logging.h"

namespace {

const char *const program = "eis-compare";

// Turns the arguments into a compare_options, sets the logging, then hands over to run_comparison.
// The parser writes straight into opt, so an option that isn't given leaves its field's initial
// value in place.
int command_line(int argc, char **argv)
{
    shake::compare_options opt;
    CLI::App app{
        "Measures a rendered clip (eis-render's output directory): its input, the library's output and "
        "the outputs of ffmpeg's vidstab and deshake on the same input; prints the comparison and "
        "writes it as CSV.",
        program};
    app.add_option("clip", opt.clip, "clip directory written by eis-render")->required()->type_name("CLIP");
    app.add_option("--csv", opt.csv, "write the comparison here (default CLIP/compare/comparison.csv)")
        ->type_name("FILE");
    app.add_flag("--no-peers", opt.no_peers, "measure the input and the library's output only (no ffmpeg)");
    // The range applies to a value given on the command line; the initial 0 is never checked and
    // stands for every core. So --jobs 0 is refused, although leaving the option out gives the
    // same 0.
    app.add_option("--jobs", opt.jobs, "threads measuring clips side by side (default: every core)")
        ->check(CLI::Range(1u, 256u))
        ->type_name("N");
    app.add_option("--reference-frames", opt.reference_frames,
                   "input frames each output is related to for crop and distortion (default 12)")
        ->check(CLI::Range(1, 10000))
        ->type_name("N");
    app.add_flag("--verbose", opt.verbose, "show the library's information lines; errors always show");
    // The option can be repeated and each use adds to the list. NAME=CLIP is stored here as one
    // unsplit string.
    app.add_option("--method", opt.methods,
                   "NAME=CLIP: also measure CLIP's library output (a rendering of the same trace with "
                   "another set-up) as method NAME")
        ->type_name("NAME=CLIP");
    app.add_option("--peers-crop-of", opt.peers_crop_of,
                   "give vidstab_zoom and deshake_zoom the crop of the --method row NAME (default: the "
                   "library's), to compare that set-up with the peers at equal crop")
        ->type_name("NAME");
    // A status of 0 or more ends the program here with that status; a negative one means go on to
    // the run.
    if (int status = parse_command_line(app, argc, argv, program); status >= 0)
        return status;
    set_library_log_level(opt.verbose);
    shake::progress_board board(program);
    try {
        shake::run_comparison(opt, board, program);
        return 0;
    } catch (...) {
        // Ends the status line first, so that the error's text doesn't land on it; the exception
        // then travels on to the caller.
        board.close();
        throw;
    }
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool(program, command_line, argc, argv);
}
