// eis-tune: searches the tuning block and the crop of a set-up for the one
// that leaves the least shake in the output of one or more recorded gyro
// traces, measured from the geometry, and writes it as a set-up file that
// eis-replay, eis-render and the shake lab read. See docs/tuning.md.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "clip_render.h"
#include "command_line.h"
#include "frame_control.h"
#include "output_file.h"
#include "path_jitter.h"
#include "tool_error.h"
#include "setup_file.h"
#include "tool_logging.h"
#include "tune_floor.h"
#include "tune_lookahead.h"
#include "tune_report.h"
#include "tune_search.h"

namespace fs = std::filesystem;

namespace {

const char *const program = "eis-tune";

// All that the command line sets. command_line fills it through references, and tune_command then
// completes the output paths that were left empty.
struct options {
    std::vector<std::string> traces;
    std::string setup_path;
    std::string out_path;
    std::string policy_out_path;
    std::string report_dir;
    // 0 takes each trace as recorded; bounce matters only when a length is given.
    double seconds = 0;
    bool bounce = true; // as the shake lab renders: --loop for forward copies only
    double exposure_ms = 10.0;
    double path_sigma_s = shake::path_sigma_s; // as the shake lab's smooth path
    bool verbose = false;
    bool floor_only = false;
    tune::search_options search;
};

// A directory for the children's warp dumps, in memory where there is one.
std::string make_scratch_dir()
{
    // Memory-backed storage spares the disk the dumps that the evaluations write.
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/eis-tune-XXXXXX";
    // mkdtemp writes the unique name over the six X's in place, so it needs a writable buffer with
    // a closing null, not the string's own constant text.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw tool_error("cannot create a scratch directory in " + base + ": " + std::strerror(errno));
    return name.data();
}

// Owns the scratch directory and removes it with its contents on every way out of the scope, an
// exception included. It must not be copied, or the first copy to go would delete the directory
// under the other.
struct scratch_guard {
    std::string dir;
    ~scratch_guard()
    {
        // The error_code form of remove_all reports failure without throwing, which matters
        // because this destructor may run while another exception unwinds.
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

tune::tune_problem load_problem(const options &opt)
{
    std::vector<tune::named_trace> traces;
    // Each trace keeps its path beside its samples, so that it can be named later.
    for (const std::string &path : opt.traces)
        traces.push_back({path, read_trace_file(path)});
    return tune::make_problem(read_setup_file(opt.setup_path), std::move(traces), opt.seconds, opt.exposure_ms,
                              opt.path_sigma_s, opt.bounce);
}

// The floor at every accepted crop between the bounds, without a search
// (the library is not run).
int floor_command(const options &opt)
{
    set_library_log_level(opt.verbose);
    const tune::tune_problem problem = load_problem(opt);
    if (!opt.report_dir.empty())
        make_output_folder(opt.report_dir, "--report");
    // The crops come from the base set-up's own limits as well as the two bounds, so the list can
    // be empty even when the bounds are in order.
    const std::vector<tune::crop_size> crops =
        tune::crop_grid(problem.base, opt.search.min_crop, opt.search.max_crop);
    if (crops.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "no crop the set-up accepts lies between %.3f and %.3f", opt.search.min_crop,
                      opt.search.max_crop);
        throw tool_error(text);
    }
    // The table goes to stdout in any case; an empty path is passed when no --report folder was
    // given.
    tune::report_floor_curve(std::cout, opt.report_dir.empty() ? "" : opt.report_dir + "/floor.csv", problem,
                             tune::floor_model(problem), crops);
    return 0;
}

// Runs the whole job in order: load, check the output places, search, measure the sensitivity
// around the best candidate, write the set-ups, then the report. opt is not const because the
// default paths are filled in here.
int tune_command(options &opt)
{
    // Has to come before the paths are worked out, since --floor-only may run without --out.
    if (opt.floor_only)
        return floor_command(opt);
    set_library_log_level(opt.verbose);
    tune::tune_problem problem = load_problem(opt);
    // Every output's place is known and checked before the search.
    if (opt.policy_out_path.empty())
        opt.policy_out_path = fs::path(opt.out_path).replace_extension("").string() + ".policy.json";
    // Only the last extension is dropped, so out/tuned.json gives out/tuned-report, next to the
    // set-up.
    if (opt.report_dir.empty())
        opt.report_dir = fs::path(opt.out_path).replace_extension("").string() + "-report";
    prepare_output_file(opt.out_path, "--out");
    // The policy file is checked only when --policy asks for one, because otherwise none is
    // written.
    if (opt.search.policy)
        prepare_output_file(opt.policy_out_path, "--policy-out");
    make_output_folder(opt.report_dir, "--report");
    // Declared before the evaluator, so it is destroyed after it: the directory outlives the
    // object whose work uses it.
    scratch_guard scratch{make_scratch_dir()};
    // Must be set before the evaluator is built from the problem.
    problem.scratch_dir = scratch.dir;

    tune::evaluator eval(problem, opt.search);
    tune::search_result result;
    try {
        result = tune::search(eval, problem, opt.search);
    } catch (...) {
        // Ends the progress bar first, so that the error message does not land on its line, and
        // then passes the exception on unchanged.
        eval.finish_progress();
        throw;
    }
    // Uses the same evaluator, so the progress bar is closed only after this step. From here on
    // the code relies on the search having set result.best, while result.policy may be null.
    std::vector<tune::sensitivity_point> sens = tune::sensitivity(eval, *result.best, opt.search);
    eval.finish_progress();
    // A set-up that chooses the path controller: what each frame of look-ahead buys.
    tune::lookahead_sweep sweep;
    // Asked once and kept, because the sweep, its section in the report and its CSV file must all
    // appear together or not at all.
    const bool sweep_lookahead = tune::sweeps_lookahead(problem);
    if (sweep_lookahead)
        sweep = tune::sweep_lookahead(problem, result.best->k, opt.search.workers);

    // Both files start from the document of the set-up that was read, with the chosen candidate's
    // values put into it. They are written before the report, which names them.
    write_setup_file(opt.out_path, tune::tuned_setup(problem.given.document, result.best->k));
    if (result.policy != nullptr)
        write_setup_file(opt.policy_out_path, tune::tuned_setup(problem.given.document, result.policy->k));

    // The text is built once in memory, so report.txt and the terminal show the same words.
    std::ostringstream report;
    tune::print_report(report, problem, eval, result, opt.search);
    if (sweep_lookahead)
        tune::print_lookahead(report, sweep);
    report << "\nwrote " << opt.out_path;
    if (result.policy != nullptr)
        report << " and " << opt.policy_out_path;
    report << "; report files in " << opt.report_dir << "\n";
    tune::write_report_files(opt.report_dir, problem, eval, result, sens);
    if (sweep_lookahead)
        write_output_file(opt.report_dir + "/lookahead.csv", tune::lookahead_csv(sweep));
    write_output_file(opt.report_dir + "/report.txt", report.str());
    // Flushed so that the report is out before the warning below goes to stderr.
    std::cout << report.str() << std::flush;
    // A policy that misses the limit is still written, and the exit code stays 0; this warning and
    // the report are what tell the user.
    if (result.policy != nullptr && !result.policy->feasible)
        std::fprintf(stderr,
                     "%s: warning: no policy candidate meets --max-fallback; %s holds the one with "
                     "the fewest default windows\n",
                     program, opt.policy_out_path.c_str());
    return 0;
}

// Declares the options, reads them, then works out the settings that depend on several of them or
// are the reverse of a flag. CLI11 keeps references to the variables bound here, so they must live
// until parsing is done.
int command_line(int argc, char **argv)
{
    options opt;
    tune::search_options &s = opt.search;
    // hardware_concurrency may return 0 when the count is unknown, and the clamp turns that into
    // 1. A machine with 32 threads gets 12; --jobs can go higher.
    s.workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 12u));
    CLI::App app{"Searches the filter scales, smoothing, vibration and adaptive filter switches and the crop "
                 "(with a set-up whose path block chooses the path controller: its recentring, margin and "
                 "roll share instead of the filters and smoothing) "
                 "for the set-up that leaves the least shake in the stabilised output of the given gyro "
                 "traces (CSV time_s,gx,gy,gz in rad/s), measured from the geometry, and writes it as a "
                 "set-up file for eis-replay and eis-render.",
                 program};
    app.add_option("traces", opt.traces, "trace CSV files; one set-up is fitted to all of them")
        ->required()
        ->type_name("TRACE.csv...");
    app.add_option("--setup", opt.setup_path,
                   "base set-up (eis-replay's JSON format); default: the built-in one")
        ->type_name("FILE.json");
    // Not marked required, because --floor-only works without it. The check comes after parsing.
    app.add_option("--out", opt.out_path, "where to write the tuned set-up (required unless --floor-only)")
        ->type_name("FILE.json");
    app.add_flag("--floor-only", opt.floor_only,
                 "only print the floor (the least residual motion any window inside the picture could show) "
                 "at every accepted crop between --min-crop and --max-crop, and with --report write "
                 "REPORT/floor.csv; no search");
    app.add_flag("--policy", s.policy, "also tune the margin-aware filter policy (written to --policy-out)");
    app.add_option("--policy-out", opt.policy_out_path,
                   "where to write the tuned set-up with the policy (default: OUT.policy.json)")
        ->type_name("FILE.json");
    app.add_option("--report", opt.report_dir,
                   "directory for the report and its CSV files (default: OUT-report)")
        ->type_name("DIR");
    app.add_option("--min-crop", s.min_crop, "smallest crop, as a share of the picture's size (default 0.8)")
        ->check(CLI::Range(0.05, 1.0))
        ->type_name("R");
    // The option's handle is kept to tell later whether the user gave it, since its default
    // depends on --min-crop.
    auto *max_crop =
        app.add_option("--max-crop", s.max_crop, "largest crop searched (default min-crop + 0.15)")
            ->check(CLI::Range(0.05, 1.0))
            ->type_name("R");
    app.add_option("--crop-levels", s.crop_levels, "crops searched between the bounds (default 4)")
        ->check(CLI::Range(1, 20))
        ->type_name("N");
    app.add_option("--max-fallback", s.max_fallback,
                   "largest share of frames that may get the default window (default 0)")
        ->check(CLI::Range(0.0, 1.0))
        ->type_name("F");
    app.add_option("--max-wobble-increase", s.max_wobble_increase,
                   "share by which a candidate's wobble may exceed the base set-up's (default 0)")
        ->check(CLI::Range(0.0, 1e6))
        ->type_name("R");
    app.add_option("--max-motion-increase", s.max_motion_increase,
                   "share by which a candidate's residual motion (mean) may exceed the base set-up's (default 0)")
        ->check(CLI::Range(0.0, 1e6))
        ->type_name("R");
    app.add_option("--max-motion-p95-increase", s.max_motion_p95_increase,
                   "share by which a candidate's residual motion p95 may exceed the base set-up's (default 0)")
        ->check(CLI::Range(0.0, 1e6))
        ->type_name("R");
    app.add_option("--motion-weight", s.motion_weight,
                   "weight of the residual motion (inter-frame motion, nothing taken out) in the score "
                   "(default 1)")
        ->check(CLI::Range(0.0, 100.0))
        ->type_name("W");
    app.add_option("--deviation-weight", s.deviation_weight,
                   "weight of the deviation from the smoothed path in the score (default 0.25)")
        ->check(CLI::Range(0.0, 100.0))
        ->type_name("W");
    app.add_option("--path-sigma", opt.path_sigma_s,
                   "standard deviation of the Gaussian that smooths the output's path, s (default 0.3)")
        ->check(CLI::Range(0.01, 60.0))
        ->type_name("S");
    app.add_option("--crop-tolerance", s.crop_tolerance,
                   "take the largest crop whose score is within this share of the best (default 0.05)")
        ->check(CLI::Range(0.0, 10.0))
        ->type_name("T");
    // Kept so that --bounce and --loop can demand it: repeating a trace has no meaning without a
    // length to fill.
    CLI::Option *seconds = app.add_option("--seconds", opt.seconds,
                   "tune on S seconds of each trace, repeated as needed (default: as recorded)")
        ->check(CLI::Range(0.0, 3600.0))
        ->type_name("S");
    // Only loop decides the result. bounce gives its flag somewhere to store its value, and asks
    // for what is the default already.
    bool loop = false, bounce = false;
    CLI::Option *bounce_flag = app.add_flag("--bounce", bounce,
                                            "with --seconds, play every other copy of the trace backwards, as "
                                            "eis-render --bounce and the shake lab (the default)")
                                   ->needs(seconds);
    // excludes() makes the parser refuse --loop and --bounce together, so neither has to win over
    // the other.
    app.add_flag("--loop", loop, "with --seconds, repeat the trace forward only, as eis-render --loop")
        ->needs(seconds)
        ->excludes(bounce_flag);
    app.add_option("--exposure-ms", opt.exposure_ms, "exposure time of every frame, ms (default 10)")
        ->check(CLI::Range(0.0, 10000.0))
        ->type_name("MS");
    app.add_option("--jobs", s.workers,
                   "evaluations at a time, each in its own process (default: cores, at most 12)")
        ->check(CLI::Range(1, 256))
        ->type_name("N");
    app.add_option("--budget", s.budget, "candidates evaluated at most after the grid (default 4000)")
        ->check(CLI::Range(1, 1000000))
        ->type_name("N");
    // The lower limit of 2 keeps the division by grid_levels - 1 below away from zero.
    int grid_levels = 7;
    app.add_option("--grid-levels", grid_levels,
                   "values of each filter scale in the coarse grid, log-spaced from 16 to 65535 (default 7)")
        ->check(CLI::Range(2, 16))
        ->type_name("N");
    // Flags that switch something off are read into locals and turned round after parsing, because
    // the search options hold the positive sense.
    bool no_smoothing = false, no_flags = false, quiet = false;
    app.add_flag("--no-smoothing", no_smoothing, "keep the base set-up's smoothing");
    app.add_flag("--no-flags", no_flags, "keep the base set-up's vibration and adaptive filter switches");
    app.add_flag("--quiet", quiet, "no progress bar");
    app.add_flag("--verbose", opt.verbose, "show the library's own log lines");
    if (int status = parse_command_line(app, argc, argv, program); status >= 0)
        return status;
    // Any default list is dropped first, so that it holds exactly grid_levels values.
    s.grid_log2.clear();
    // Even steps in log2 from 4 (16) up to log2(65535). With 7 levels the step is almost exactly
    // 2, giving about 16, 64, 256, 1024, 4096, 16384 and 65535.
    for (int i = 0; i < grid_levels; ++i)
        s.grid_log2.push_back(4.0 + (std::log2(65535.0) - 4.0) * i / (grid_levels - 1));
    opt.bounce = !loop;
    s.smoothing = !no_smoothing;
    s.flags = !no_flags;
    s.progress = !quiet;
    // count() is 0 when the option was not given. A smallest crop of 0.8 then gives 0.95, and 0.9
    // gives 1.0 because a crop cannot exceed the whole picture.
    if (max_crop->count() == 0)
        s.max_crop = std::min(1.0, s.min_crop + 0.15);
    // Reported in the manner of a usage error, with exit code 2, before any trace is read.
    if (opt.out_path.empty() && !opt.floor_only) {
        std::fprintf(stderr, "%s: error: --out is required (see --help)\n", program);
        return 2;
    }
    // Only an explicit --max-crop can trigger this, since the default is never below the smallest
    // crop. Equal bounds are allowed and leave a single size to look at.
    if (s.max_crop < s.min_crop) {
        std::fprintf(stderr, "%s: error: --max-crop %.3f is below --min-crop %.3f (see --help)\n", program,
                     s.max_crop, s.min_crop);
        return 2;
    }
    return tune_command(opt);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool(program, command_line, argc, argv);
}
