// eis-replay: replays a recorded gyro trace through channel 0 of the library
// and reports every warp it hands out. See docs/replay.md.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "channel_replay.h"
#include "command_line.h"
#include "frame_builder.h"
#include "frame_control.h"
#include "gyro_correction.h"
#include "output_file.h"
#include "tool_error.h"
#include "setup_file.h"
#include "table_dump.h"
#include "tool_logging.h"
#include "trace_csv.h"
#include "report_lines.h"

namespace {

const char *const program = "eis-replay";

// The member initialisers are the defaults of the command line: an option that is not given leaves
// its member as it stands here.
struct options {
    std::string trace_path;
    std::string setup_path;
    std::string dump_path;
    output_format format = output_format::json;
    // 0 stands for "every whole frame of the trace". --frames accepts nothing below 1, so 0 can
    // only mean that the option was not given.
    uint32_t frames = 0;
    double exposure_ms = 10.0;
    bool verbose = false;
};

// Runs the whole job in one pass: read, correct, replay, report. Failures on the way leave as
// exceptions, since nothing here catches them; the 0 at the end is reached only when the whole
// report was written.
int replay(const options &opt)
{
    gyro_trace trace = read_trace_file(opt.trace_path);
    const tool_setup given = read_setup_file(opt.setup_path);
    const eis_setup_info &setup = given.record;
    // Must come before build_frames, which cuts the statistics records out of this trace; a later
    // correction would not reach the samples replayed.
    trace = apply_gyro_correction(trace, given.correction);
    if (!opt.dump_path.empty())
        prepare_output_file(opt.dump_path, "--dump");

    // The library judges the set-up first, so that its own verdict (and log
    // line) is what a rejected set-up reports.
    channel_replay channel(given);
    replay_frames frames =
        build_frames(trace, {setup.gyro_lsb, setup.gyro_sample_rate, setup.vin_frame_rate, opt.frames});

    // Stays null without --dump, and channel.run gets that null as "no dump". The file is opened
    // only after the channel and the frames were built, so a set-up or trace refused there never
    // gets this far.
    std::unique_ptr<table_dump> dump;
    if (!opt.dump_path.empty())
        dump = std::make_unique<table_dump>(opt.dump_path);

    // Built for every run, but handed over only when active(); otherwise run gets a null pointer.
    frame_control control(given.frame_control, setup);
    std::vector<warp_report> reports = channel.run(frames, static_cast<float>(opt.exposure_ms), dump.get(),
                                                   control.active() ? &control : nullptr);
    if (dump)
        dump->finish();

    replay_summary summary;
    if (opt.format == output_format::csv)
        std::cout << csv_header() << '\n';
    // The replay is complete by now: reports are printed from the returned vector, and the same
    // loop feeds the summary, so its totals cover exactly the lines printed.
    for (const warp_report &r : reports) {
        std::cout << format_report(r, opt.format) << '\n';
        summary.add(r);
    }
    std::cout.flush();
    // Output is buffered, so a full disk or a closed pipe may show only at the flush; testing the
    // stream before it could miss the loss.
    if (!std::cout)
        throw tool_error("writing the report to standard output failed");
    // Goes to standard error so that standard output holds report lines alone and can be piped
    // into a JSON or CSV reader.
    std::fprintf(stderr, "%s: summary %s\n", program, summary.to_json(frames.replayed).c_str());
    return 0;
}

int command_line(int argc, char **argv)
{
    options opt;
    CLI::App app{"Replays a recorded gyro trace (CSV time_s,gx,gy,gz in rad/s) through channel 0 of "
                 "libeis_mc and writes one line per delivered warp to standard output; the summary "
                 "goes to standard error.",
                 program};
    // Kept as text for CLI11's IsMember check, which lets only "json" and "csv" through; that is
    // why the later conversion can treat everything but "csv" as JSON.
    std::string format = "json";
    app.add_option("trace", opt.trace_path, "trace CSV file")->required()->type_name("TRACE.csv");
    app.add_option("--setup", opt.setup_path,
                   "JSON file overriding the default set-up; keys are the setup "
                   "record's field names, nested records as nested objects")
        ->type_name("FILE");
    app.add_option("--format", format,
                   "json: JSON lines (default); csv: a header line, then one row per warp")
        ->check(CLI::IsMember({"json", "csv"}))
        ->type_name("FORMAT");
    app.add_option("--frames", opt.frames,
                   "replay at most N frames (default: every whole frame of the trace)")
        ->check(CLI::Range(1u, UINT32_MAX - 1))
        ->type_name("N");
    app.add_option("--exposure-ms", opt.exposure_ms, "exposure time of every frame, ms (default 10)")
        ->check(CLI::Range(0.0, 10000.0))
        ->type_name("MS");
    app.add_option("--dump", opt.dump_path, "write each reported warp's header and tables to FILE (binary)")
        ->type_name("FILE");
    app.add_flag("--verbose", opt.verbose,
                 "show the library's information lines (set-up dump, open, close); errors always show");

    // A status of 0 or more ends the program with that status; a negative one means go on.
    if (int status = parse_command_line(app, argc, argv, program); status >= 0)
        return status;
    opt.format = format == "csv" ? output_format::csv : output_format::json;
    // Has to precede replay(), whose channel set-up already produces information lines.
    set_library_log_level(opt.verbose);

    return replay(opt);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool(program, command_line, argc, argv);
}
