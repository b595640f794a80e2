// eis-render: renders the frames a camera described by a set-up captures
// while it shakes as a gyro trace says, runs the library on the same trace
// and applies each delivered warp with the warper model. The clip
// directory's layout is in docs/shake-lab.md.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "clip_render.h"
#include "command_line.h"
#include "tool_error.h"
#include "tool_logging.h"

namespace {

// Prefixes the messages printed here and is also handed to the parser and to run_tool.
const char *const program = "eis-render";

// Turns the arguments into a render_options, checks what the parser cannot express, then renders
// and reports. The return value is the exit status; exceptions from render_clip are not caught
// here and pass up into run_tool.
int command_line(int argc, char **argv)
{
    // The parser holds references to these fields and writes them during parse_command_line, so
    // opt must outlive the parse; an option left out keeps its field's default.
    shake::render_options opt;
    CLI::App app{"Renders the rolling-shutter frames a camera sees while it shakes as a gyro trace "
                 "(CSV time_s,gx,gy,gz in rad/s) says, runs libeis_mc on the trace, and applies each "
                 "delivered warp with the warper model. Writes the clip directory.",
                 program};
    app.add_option("trace", opt.trace_path, "trace CSV file")->required()->type_name("TRACE.csv");
    app.add_option("--out", opt.out_dir, "clip directory to write (created if missing)")
        ->required()
        ->type_name("CLIP");
    app.add_option("--scene", opt.scene_path, "scene picture, PNG or JPEG (default: a generated test chart)")
        ->type_name("FILE");
    app.add_option("--setup", opt.setup_paths,
                   "JSON file overriding the default set-up, as for eis-replay, plus "
                   "\"lens_radius_table\": [radii in pixels] for the table lens model; given again, "
                   "each file a layer over the ones before")
        ->type_name("FILE.json");
    app.add_option("--truth", opt.truth_path,
                   "JSON file of the camera's true values apart from the set-up: "
                   "\"gyro_correction\" (the gyro's true errors), \"readout_ms\", \"focal_length_px\", "
                   "\"optical_center\", \"lens\" (an odd polynomial in the angle or a radius table)")
        ->type_name("FILE.json");
    app.add_flag("--texture", opt.texture, "a scene with texture everywhere instead of the test chart");
    // Held as text because the option's check only tests that parse_board_spec accepts it and
    // drops the result; the value is stored in opt.board after parsing.
    std::string board;
    app.add_option("--board", board,
                   "a printed checkerboard in front of the scene: COLSxROWS squares of SIZE units, facing the "
                   "camera half-way through the clip, about 60 % of the picture wide")
        ->check(parsed_by([](const std::string &text) { shake::parse_board_spec(text); }, "COLSxROWS:SIZE"))
        ->type_name("COLSxROWS:SIZE");
    // At sigma 0 add_sensor_noise returns without touching the picture.
    app.add_option("--noise", opt.noise_sigma, "sensor noise: Gaussian, sigma in grey levels (default 0)")
        ->check(CLI::Range(0.0, 100.0))
        ->type_name("SIGMA");
    // The pointer is kept so that --seconds can exclude this option: giving both is a parse error.
    auto *frames =
        app.add_option("--frames", opt.frames, "render N frames (default: every whole frame of the trace)")
            ->check(CLI::Range(1u, 1000000u))
            ->type_name("N");
    app.add_option("--seconds", opt.seconds, "render S seconds of video")
        ->check(CLI::Range(1e-6, 3600.0))
        ->type_name("S")
        ->excludes(frames);
    app.add_flag("--loop", opt.loop, "repeat the trace until it covers the frames asked for");
    // The rates change sign because a turn is undone only by the opposite rate: 0.5 rad/s held for
    // 1 s needs -0.5 rad/s for 1 s to come back to the start.
    app.add_flag("--bounce", opt.bounce,
                 "as --loop, every other copy played backwards (rates reversed), so that a trace that pans "
                 "swings back in front of the scene");
    app.add_option("--exposure-ms", opt.exposure_ms, "exposure time of every frame, ms (default 10)")
        ->check(CLI::Range(0.0, 10000.0))
        ->type_name("MS");
    app.add_option("--blur-ms", opt.blur_ms,
                   "exposure blur: each row shows the mean view over the MS ms before its readout "
                   "(default 0: sharp rows)")
        ->check(CLI::Range(0.0, 1000.0))
        ->type_name("MS");
    // At 1 reduce_contrast leaves the picture alone; at 0.2, with a mean of 128, a grey level of
    // 178 becomes 128 + 0.2 * 50 = 138.
    app.add_option("--texture-contrast", opt.texture_contrast,
                   "the scene's contrast about its mean, scaled by C (default 1; e.g. 0.2 for a faint scene)")
        ->check(CLI::Range(0.001, 1.0))
        ->type_name("C");
    // Kept for --bitrate's needs(), which asks only that --codec is present, not what it names;
    // "--codec none --bitrate 8" therefore parses and is refused by the check after parsing.
    auto *codec = app.add_option("--codec", opt.codec,
                                 "also encode the input frames as the camera would, into CLIP/input.mp4 "
                                 "(the frames a calibration reads; default none)")
                      ->check(CLI::IsMember({"none", "h264", "h265"}))
                      ->type_name("CODEC");
    app.add_option("--bitrate", opt.bitrate_mbps, "the encoder's bit rate, Mbit/s (with --codec)")
        ->check(CLI::Range(0.01, 1000.0))
        ->type_name("MBPS")
        ->needs(codec);
    app.add_option("--threads", opt.threads, "worker threads (default: one per core)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    bool verbose = false;
    app.add_flag("--verbose", verbose,
                 "show the library's information lines (set-up dump, open, close); errors always show");
    // A status of zero or more ends the run with that exit code; a negative one means carry on.
    if (int status = parse_command_line(app, argc, argv, program); status >= 0)
        return status;

    // A camera's encoder always runs at some bit rate: it is asked for, not assumed.
    if ((opt.codec != "none") != (opt.bitrate_mbps > 0.0)) {
        // Reached when just one of the two is set: h264 without a rate gives the first message,
        // none with a rate of 8 the second.
        std::fprintf(stderr, "%s: error: %s (see --help)\n", program,
                     opt.codec != "none" ? "--codec needs --bitrate MBPS" : "--bitrate needs --codec h264 or h265");
        // Returns before render_clip, so no rendering starts on a bad pair.
        return 2;
    }
    // Empty text means no --board was given, and opt.board keeps its default.
    if (!board.empty())
        opt.board = shake::parse_board_spec(board);
    // Set before render_clip, which runs the library, so that the chosen level already holds when
    // the library opens.
    set_library_log_level(verbose);
    shake::render_summary s = shake::render_clip(opt, std::cerr);
    std::fprintf(stderr,
                 "%s: wrote %d frames to %s: %d warps (%d full), library %.0f us per frame, "
                 "rendering %.2f s\n",
                 program, s.frames, opt.out_dir.c_str(), s.warps, s.full_warps, s.library_us, s.render_s);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool(program, command_line, argc, argv);
}
