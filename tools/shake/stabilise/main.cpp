// eis-stabilise: stabilises recorded footage with its gyro trace, as the
// camera would: the library runs on the trace with the set-up (and the
// calibration), and each warp it delivers is applied to its frame with the
// warper model. See docs/calibration.md.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "tool_error.h"
#include "stabilise_video.h"
#include "tool_logging.h"

namespace {

const char *const program = "eis-stabilise";

// Binds the options straight to the fields of opt, so whatever the user leaves out keeps its
// default from stabilise_options. Errors thrown by stabilise_video are not caught here and pass up
// to run_tool.
int command_line(int argc, char **argv)
{
    shake::stabilise_options opt;
    // Held apart from opt because the two files end up in one ordered list, whatever order the
    // options were typed in.
    std::string setup, calibration;
    bool verbose = false;
    CLI::App app{
        "Stabilises a video (any file ffmpeg decodes, or a folder of PNG frames) with its gyro trace "
        "(CSV time_s,gx,gy,gz in rad/s, the first sample at the start of the first frame): runs "
        "libeis_mc on the trace and applies each delivered warp with the warper model.",
        program};
    app.add_option("video", opt.video_path, "video file or PNG folder")->required()->type_name("VIDEO");
    app.add_option("trace", opt.trace_path, "trace CSV file")->required()->type_name("TRACE.csv");
    app.add_option("--setup", setup, "set-up JSON file, as for eis-replay")->type_name("FILE.json");
    app.add_option("--calibration", calibration,
                   "set-up JSON file written by eis-calibrate, applied after --setup")
        ->type_name("FILE.json");
    app.add_option("--out", opt.out_path,
                   "stabilised video (.mkv/.avi lossless FFV1, otherwise H.264), or a folder for PNG frames")
        ->required()
        ->type_name("OUT");
    app.add_option("--side-by-side", opt.side_by_side_path, "also write input and output side by side")
        ->type_name("FILE");
    app.add_option("--warps", opt.warps_path, "keep the delivered warps (eis-replay --dump format)")
        ->type_name("FILE");
    app.add_option("--exposure-ms", opt.exposure_ms, "exposure time of every frame, ms (default 10)")
        ->check(CLI::Range(0.0, 10000.0))
        ->type_name("MS");
    // The range applies only to a value the user gives, so the default of 0 gets through and
    // stands for one thread per core.
    app.add_option("--threads", opt.threads, "warping threads (default: one per core)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    app.add_flag("--verbose", verbose, "show the library's log lines");
    // A status of 0 or more ends the program with that exit code; a negative one means the options
    // were read and work goes on.
    if (int status = parse_command_line(app, argc, argv, program); status >= 0)
        return status;
    set_library_log_level(verbose);
    // The order matters: the calibration goes in last so that it is applied on top of the set-up.
    // With neither option the list stays empty.
    for (const std::string &p : {setup, calibration})
        if (!p.empty())
            opt.setup_paths.push_back(p);
    shake::stabilise_summary s = shake::stabilise_video(opt, program);
    if (!s.note.empty())
        std::fprintf(stderr, "%s: note: %s\n", program, s.note.c_str());
    // Empty without --side-by-side, so the message below can print it in either case.
    const std::string both = opt.side_by_side_path.empty() ? "" : ", side by side in " + opt.side_by_side_path;
    std::fprintf(stderr, "%s: wrote %d frames to %s%s (%d with a full warp) in %.1f s\n", program, s.frames,
                 opt.out_path.c_str(), both.c_str(), s.full_warps, s.seconds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool(program, command_line, argc, argv);
}
