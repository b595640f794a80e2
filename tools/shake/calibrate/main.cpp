// eis-calibrate: finds the values gyro stabilisation takes as given (time
// offset, readout, focal length, gyro axis order and alignment, gyro scale,
// clock drift) from a clip and its gyro trace, and writes them as a set-up
// file. See docs/calibration.md.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "board_calibration.h"
#include "calibrate_clip.h"
#include "command_line.h"
#include "output_file.h"
#include "setup_file.h"
#include "tool_error.h"
#include "tool_logging.h"

namespace {

const char *const program = "eis-calibrate";

// Returns the process's exit status: 0 once a calibration is written, 2 when trace and board do
// not fit together, and whatever parse_command_line gives when it ends the run. A board clip and a
// clip with a trace take separate ways after the checks, but both prepare their outputs,
// calibrate, write the set-up and then print the report.
int command_line(int argc, char **argv)
{
    shake::calibrate_options opt;
    bool verbose = false;
    CLI::App app{
        "Calibrates a camera from a clip (a shake lab clip folder, a folder of PNG frames or any video "
        "ffmpeg decodes) and its gyro trace (CSV time_s,gx,gy,gz in rad/s, as the gyro recorded it): "
        "time offset, readout time, focal length, gyro axis order and alignment, gyro scale and clock "
        "drift, each with its standard error. Writes a set-up JSON file that carries them.",
        program};
    app.add_option("clip", opt.clip_path,
                   "clip folder (its PNG frames or the video its clip.json names), PNG folder or video file")
        ->required()
        ->type_name("CLIP");
    app.add_option("trace", opt.trace_path, "trace CSV file (not with --board)")->type_name("TRACE.csv");
    app.add_option("--setup", opt.setup_path, "the camera's nominal set-up, JSON as for eis-replay")
        ->type_name("FILE.json");
    app.add_option("--out", opt.out_path, "set-up JSON file to write")->required()->type_name("FILE.json");
    // The pointers to this option and to the exposure, offset and lens ones are kept because
    // --board, added last, names them as options it cannot stand beside.
    auto *rates = app.add_option("--rates", opt.rates_path,
                   "video and gyro rates, aligned (default: OUT's name + _rates.csv)")
        ->type_name("FILE.csv");
    auto *exposure = app.add_option("--exposure-ms", opt.exposure_ms,
                   "exposure time of every frame, over which each row's picture blurs (default: the clip's "
                   "clip.json; required without one)")
        ->check(CLI::Range(0.0, 10000.0))
        ->type_name("MS");
    auto *max_offset = app.add_option("--max-offset-ms", opt.max_offset_ms, "largest time offset searched (default 100)")
        ->check(CLI::Range(1.0, 2000.0))
        ->type_name("MS");
    app.add_option("--threads", opt.threads, "tracking threads (default: one per core)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    // The default has to be one of the two names the check below accepts, since opt.lens_table is
    // set by comparing this string with "table" after parsing.
    std::string lens = "equidistant";
    auto *lens_option = app.add_option("--lens", lens,
                   "equidistant: the built-in lens, its focal length fitted (default); table: a radius table "
                   "of one entry per degree and the optical centre fitted too")
        ->check(CLI::IsMember({"equidistant", "table"}))
        ->type_name("MODEL");
    std::string board;
    // The check parses the text only to reject a malformed one while the command line is read; its
    // result is dropped, and the board branch parses the same text again. --setup and --threads
    // may still be given with a board.
    app.add_option("--board", board,
                   "calibrate the lens table and optical centre from a clip of a printed checkerboard instead, "
                   "without a trace: COLSxROWS squares of SIZE units")
        ->check(parsed_by([](const std::string &text) { shake::parse_board_spec(text); }, "COLSxROWS:SIZE"))
        ->type_name("COLSxROWS:SIZE")
        ->excludes(lens_option, rates, exposure, max_offset);
    app.add_flag("--verbose", verbose, "show the library's log lines");
    // A status of 0 or more ends the run here; a negative one means the options are filled in and
    // the work goes on.
    if (int status = parse_command_line(app, argc, argv, program); status >= 0)
        return status;
    // The trace is what a target-free calibration measures against; a board
    // needs none.
    if (board.empty() == opt.trace_path.empty()) {
        // The two sides are equal in two cases: both empty, so there is nothing to calibrate
        // against, or both given, so there are two references. Whether the board is empty tells
        // which message fits.
        std::fprintf(stderr, "%s: error: %s (see --help)\n", program,
                     board.empty() ? "trace is required" : "--board takes no trace: the board is the reference");
        return 2;
    }
    opt.lens_table = lens == "table";
    set_library_log_level(verbose);
    if (!board.empty()) {
        // Only the set-up file is prepared here: --rates is excluded with a board, so this way has
        // no rates file to check.
        prepare_output_file(opt.out_path, "--out");
        shake::calibration result = shake::calibrate_board(opt, shake::parse_board_spec(board), program);
        write_setup_file(opt.out_path, result.setup);
        std::cout << result.report << std::flush;
        return 0;
    }
    // The outputs' places are checked before the tracking starts.
    prepare_output_file(opt.out_path, "--out");
    // The path comes from rates_path and not from opt.rates_path, which stays empty when the
    // option is left out.
    prepare_output_file(shake::rates_path(opt), "--rates");
    shake::calibration result = shake::calibrate_clip(opt, program);
    write_setup_file(opt.out_path, result.setup);
    std::cout << result.report << std::flush;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool(program, command_line, argc, argv);
}
