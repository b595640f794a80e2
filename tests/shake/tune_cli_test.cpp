// eis-tune run as a user runs it: a tuned set-up that eis-replay loads, and
// the one-line errors.
//
//   tune_cli_test [gtest options] EIS_TUNE EIS_REPLAY
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

std::string tune_tool, replay_tool;

std::string trace_csv(double seconds, double pan_rad_s, double shake_rad_s)
{
    std::ostringstream csv;
    csv << "time_s,gx,gy,gz\n";
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= static_cast<int>(seconds * 1000); ++i) {
        const double s = i / 1000.0;
        char line[128];
        std::snprintf(line, sizeof line, "%.4f,%.6f,%.6f,%.6f\n", s, 0.3 * shake_rad_s * std::sin(2 * pi * 3.1 * s),
                      shake_rad_s * std::sin(2 * pi * 2.3 * s + 1),
                      shake_rad_s * std::sin(2 * pi * 1.9 * s) + pan_rad_s * std::min(1.0, s / 0.1));
        csv << line;
    }
    return csv.str();
}

// Small searches: three grid values per scale, one crop.
const std::vector<std::string> quick = {"--grid-levels", "3", "--crop-levels", "1", "--budget", "20",
                                        "--quiet", "--jobs", "4"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

size_t line_count(const std::string &text)
{
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST(tune_cli, writes_set_ups_that_eis_replay_loads)
{
    const std::string trace = write_scratch("tune_cli", "shake.csv", trace_csv(1.0, 0.0, 0.3));
    const std::string out = scratch_path("tune_cli", "tuned.json");
    const std::string policy = scratch_path("tune_cli", "tuned.policy.json");
    program_result r = run_tool({tune_tool}, with({trace, "--out", out, "--policy"}, quick), "tune_cli");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("residual motion mean, px"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("policy:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; residual motion p95 at most"), std::string::npos) << "the constraints line: " << r.out;
    // The written set-up is the first candidate listed, or a note says why.
    const size_t first = r.out.find("\n  1. ");
    ASSERT_NE(first, std::string::npos) << r.out;
    const std::string first_line = r.out.substr(first + 1, r.out.find('\n', first + 1) - first - 1);
    EXPECT_TRUE(first_line.find("(written to --out)") != std::string::npos ||
                r.out.find("note: the set-up written to --out is not the first listed: ") != std::string::npos)
        << r.out;
    for (const std::string &setup : {out, policy}) {
        const std::string text = read_text_file(setup);
        EXPECT_NE(text.find("filter_scale_yaw"), std::string::npos) << text;
        program_result replay = run_tool({replay_tool}, {trace, "--setup", setup}, "tune_cli");
        EXPECT_EQ(replay.exit_code, 0) << replay.err;
        EXPECT_NE(replay.err.find("\"default_windows\":0"), std::string::npos) << replay.err;
    }
    EXPECT_NE(read_text_file(policy).find("margin_policy"), std::string::npos);
    for (const char *file : {"report.txt", "candidates.csv", "tradeoff.csv", "sensitivity.csv"})
        EXPECT_FALSE(read_text_file(scratch_path("tune_cli", std::string("tuned-report/") + file)).empty()) << file;
    // Without a path block there is no look-ahead to sweep.
    EXPECT_FALSE(std::filesystem::exists(scratch_path("tune_cli", "tuned-report/lookahead.csv")));
    EXPECT_EQ(r.out.find("against its look-ahead"), std::string::npos) << r.out;
}

// A set-up that chooses the path controller gets its parameters tuned and
// written to the path block, and the tuned set-up replayed at every
// look-ahead beside the given parameters, in the report and in
// lookahead.csv, with the floor.
TEST(tune_cli, sweeps_the_look_ahead_of_the_path_controller)
{
    const std::string trace = write_scratch("tune_cli", "path_shake.csv", trace_csv(0.5, 0.0, 0.3));
    const std::string setup = write_scratch("tune_cli", "path.json", "{\"path\": {\"mode\": 1}}");
    const std::string out = scratch_path("tune_cli", "path_tuned.json");
    program_result r =
        run_tool({tune_tool}, with({trace, "--setup", setup, "--out", out, "--no-smoothing", "--no-flags"}, quick),
                 "tune_cli");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t table = r.out.find("path controller against its look-ahead");
    ASSERT_NE(table, std::string::npos) << r.out;
    std::istringstream lines(r.out.substr(table));
    std::string line;
    std::getline(lines, line); // title
    std::getline(lines, line); // the parameters of both
    EXPECT_EQ(line.rfind("tuned: k0 recentre ", 0), 0u) << line;
    EXPECT_NE(line.find("; given: k0 recentre default margin default roll default"), std::string::npos) << line;
    std::getline(lines, line); // heading
    EXPECT_EQ(line.rfind("k ", 0), 0u) << line;
    std::vector<int> ks;
    std::vector<double> floors;
    for (int i = 0; i < 6 && std::getline(lines, line); ++i) {
        std::istringstream cells(line);
        int k = -1;
        double motion = -1, jitter = -1, wobble = -1, floor = -1, reach = -1, given_motion = -1, given_jitter = -1,
               given_wobble = -1;
        int defaults = -1, given_defaults = -1;
        cells >> k >> motion >> jitter >> wobble >> defaults >> floor >> reach >> given_motion >> given_jitter >>
            given_wobble >> given_defaults;
        ASSERT_TRUE(cells) << line;
        EXPECT_GE(given_motion, 0) << line;
        EXPECT_GE(given_jitter, 0) << line;
        EXPECT_GE(given_wobble, 0) << line;
        ks.push_back(k);
        EXPECT_GE(motion, 0) << line;
        EXPECT_GE(jitter, 0) << line;
        EXPECT_GE(reach, floor) << "the true reach is never below the boxed floor: " << line;
        floors.push_back(floor);
    }
    EXPECT_EQ(ks, (std::vector<int>{0, 1, 2, 4, 8, 15}));
    const std::string csv = read_text_file(scratch_path("tune_cli", "path_tuned-report/lookahead.csv"));
    EXPECT_EQ(csv.rfind("lookahead,motion_px,jitter_px,wobble_px,fallback_frames,floor_px,true_reach_px,"
                        "given_motion_px,given_jitter_px,given_wobble_px,given_fallback_frames\n",
                        0),
              0u)
        << csv;
    EXPECT_EQ(line_count(csv), 7u) << csv;
    EXPECT_NE(csv.find("\n15,"), std::string::npos) << csv;
    EXPECT_NE(read_text_file(scratch_path("tune_cli", "path_tuned-report/report.txt")).find("against its look-ahead"),
              std::string::npos);
    // The written path block is the tuned one, and eis-replay runs it.
    const size_t tuned_at = r.out.find("\ntuned: ");
    ASSERT_NE(tuned_at, std::string::npos) << r.out;
    const std::string tuned_line = r.out.substr(tuned_at + 1, r.out.find('\n', tuned_at + 1) - tuned_at - 1);
    const std::string text = read_text_file(out);
    unsigned recentre = 0;
    double margin = 0, roll = 0;
    ASSERT_EQ(std::sscanf(text.substr(text.find("\"recentre_frames\": ")).c_str(), "\"recentre_frames\": %u", &recentre), 1)
        << text;
    ASSERT_EQ(std::sscanf(text.substr(text.find("\"margin_px\": ")).c_str(), "\"margin_px\": %lf", &margin), 1) << text;
    ASSERT_EQ(std::sscanf(text.substr(text.find("\"roll_share\": ")).c_str(), "\"roll_share\": %lf", &roll), 1) << text;
    char named[160];
    std::snprintf(named, sizeof named, "path k0 recentre %u margin %g roll %g", recentre, margin, roll);
    if (recentre == 0 && margin == 0 && roll == 0)
        std::snprintf(named, sizeof named, "path k0 recentre default margin default roll default");
    EXPECT_NE(tuned_line.find(named), std::string::npos) << tuned_line << "\n" << text;
    program_result replay = run_tool({replay_tool}, {trace, "--setup", out}, "tune_cli");
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_NE(replay.err.find("\"default_windows\":0"), std::string::npos) << replay.err;
}

// The numbers of the report table's row that starts with label.
std::vector<double> report_row(const std::string &report, const std::string &label)
{
    std::vector<double> v;
    const size_t at = report.find("\n" + label);
    if (at == std::string::npos)
        return v;
    std::istringstream line(report.substr(at + 1 + label.size(), report.find('\n', at + 1) - at - 1 - label.size()));
    for (double x; line >> x;)
        v.push_back(x);
    return v;
}

// fusion's trace, bounced: every fixed set-up either loses the window or
// wobbles more than the default; the margin policy does neither, so the
// tuned set-up is the policy's, and the report says why. (Its residual
// motion is not limited here: on these 3 s nothing beats the default's.)
TEST(tune_cli, takes_the_policy_where_no_fixed_set_up_meets_the_constraints)
{
    const std::string out = scratch_path("tune_cli", "fusion.json");
    program_result r = run_tool({tune_tool},
                                with({SHAKE_GYRO_DATA_DIR "/fusion.csv", "--seconds", "3", "--bounce", "--out", out,
                                      "--policy", "--max-motion-increase", "10", "--max-motion-p95-increase", "10"},
                                     quick),
                                "tune_cli");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("no set-up with fixed filters meets the constraints"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the tuned set-up is the policy's"), std::string::npos) << r.out;
    EXPECT_NE(read_text_file(out).find("margin_policy"), std::string::npos);
    EXPECT_EQ(read_text_file(out), read_text_file(scratch_path("tune_cli", "fusion.policy.json")));

    // fusion swings further in pitch than a 0.8 crop can travel, so its
    // floor is above zero, and no set-up that keeps every window in the
    // picture leaves less (the tuned and policy columns have none out).
    const std::vector<double> floor = report_row(r.out, "floor at this crop, px");
    const std::vector<double> motion = report_row(r.out, "residual motion mean, px");
    ASSERT_EQ(floor.size(), 3u) << r.out;
    ASSERT_EQ(motion.size(), 3u) << r.out;
    EXPECT_GT(floor[1], 0.5) << r.out;
    for (size_t c : {1u, 2u})
        EXPECT_LE(floor[c], motion[c]) << r.out;
    const std::string report_dir = scratch_path("tune_cli", "fusion-report");
    EXPECT_NE(read_text_file(report_dir + "/tradeoff.csv").find(",floor_px\n"), std::string::npos);
    EXPECT_EQ(read_text_file(report_dir + "/floor.csv").rfind("crop,width,height,floor_px,fusion_px,", 0), 0u);

    // --floor-only: the floor alone, without --out and without a search;
    // more margin, a lower floor.
    program_result f = run_tool({tune_tool},
                                {SHAKE_GYRO_DATA_DIR "/fusion.csv", "--seconds", "3", "--bounce", "--floor-only",
                                 "--min-crop", "0.6", "--max-crop", "0.8"},
                                "tune_cli");
    ASSERT_EQ(f.exit_code, 0) << f.err;
    const std::vector<double> at_06 = report_row(f.out, "0.600   1152x648");
    const std::vector<double> at_08 = report_row(f.out, "0.800   1536x864");
    ASSERT_EQ(at_08.size(), 2u) << f.out;
    ASSERT_EQ(at_06.size(), 2u) << f.out;
    EXPECT_NEAR(at_08[0], floor[1], 1e-3) << f.out;
    EXPECT_LT(at_06[0], at_08[0]) << f.out;

    // The trace repeats as the shake lab renders it by default: bounced;
    // --loop repeats it forward, which is other motion.
    const std::vector<std::string> floor_args = {SHAKE_GYRO_DATA_DIR "/fusion.csv", "--seconds", "3", "--floor-only",
                                                 "--min-crop", "0.6", "--max-crop", "0.8"};
    program_result by_default = run_tool({tune_tool}, floor_args, "tune_cli");
    program_result looped = run_tool({tune_tool}, with(floor_args, {"--loop"}), "tune_cli");
    ASSERT_EQ(by_default.exit_code, 0) << by_default.err;
    ASSERT_EQ(looped.exit_code, 0) << looped.err;
    EXPECT_EQ(by_default.out, f.out);
    EXPECT_NE(looped.out, f.out);

    // The report names the largest crop still at a floor of 0: below 0.8
    // here, and not below a crop that the table shows at 0.
    const std::string still = "floor 0 up to crop ";
    const size_t at = r.out.find(still);
    ASSERT_NE(at, std::string::npos) << r.out;
    const double still_crop = std::stod(r.out.substr(at + still.size()));
    EXPECT_LT(still_crop, 0.8) << r.out;
    if (at_06[0] == 0) {
        EXPECT_GE(still_crop, 0.6) << r.out;
    }
}

struct error_case {
    const char *name;
    std::vector<std::string> args; // after the trace
    std::string trace;
    std::string message; // in the last line
};

TEST(tune_cli, bad_input_gets_one_line_and_exit_status_1)
{
    const std::string shake = write_scratch("tune_cli", "ok.csv", trace_csv(1.0, 0.0, 0.3));
    const std::string violent = write_scratch("tune_cli", "violent.csv", trace_csv(1.5, 2.0, 1.5));
    const std::string blink = write_scratch("tune_cli", "blink.csv", trace_csv(0.02, 0.0, 0.3));
    const std::string rejected = write_scratch("tune_cli", "rejected.json", "{\"channel_id\": 1}");
    const std::string small_main =
        write_scratch("tune_cli", "small_main.json", "{\"output\": {\"width\": 1280, \"height\": 720}}");
    const std::string out = scratch_path("tune_cli", "never.json");
    const std::vector<error_case> cases = {
        {"trace too short", {}, blink, "shorter than one frame"},
        {"set-up rejected", {"--setup", rejected}, shake, "the library rejected the set-up"},
        {"no crop", {"--setup", small_main}, shake, "no crop between 0.800 and 1.000"},
        {"constraint", {"--min-crop", "0.95"}, violent, "no candidate meets --max-fallback 0.000"},
    };
    for (const error_case &c : cases) {
        program_result r = run_tool({tune_tool}, with(with({c.trace, "--out", out}, c.args), quick), "tune_cli");
        EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
        ASSERT_FALSE(r.err.empty()) << c.name;
        std::string last = r.err.substr(0, r.err.size() - 1);
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        EXPECT_EQ(last.rfind("eis-tune: error: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(last.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // The library's own line comes first when it turns a set-up down.
        EXPECT_LE(line_count(r.err), c.message.find("library") != std::string::npos ? 2u : 1u)
            << c.name << ": " << r.err;
        EXPECT_TRUE(read_text_file(out).empty()) << c.name;
    }
    // An --out that cannot be written is named before the search (which
    // takes minutes with these settings): its line is the only one, with no
    // progress before it, and it comes at once.
    const std::string plain = write_scratch("tune_cli", "plain", "x");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{shake, "--out", plain + "/tuned.json"},
          {shake, "--out", out, "--policy", "--policy-out", plain + "/policy.json"},
          {shake, "--out", out, "--report", plain + "/report"}}) {
        const auto start = std::chrono::steady_clock::now();
        program_result r = run_tool({tune_tool}, args, "tune_cli");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("\"" + plain + "/"), std::string::npos) << r.err;
        EXPECT_LT(seconds, 10.0) << "the search ran before the output was checked";
        EXPECT_TRUE(read_text_file(out).empty());
    }
    for (const std::vector<std::string> &args : {std::vector<std::string>{shake},
                                                 {shake, "--out", out, "--bounce"}}) { // --bounce needs --seconds
        program_result usage = run_tool({tune_tool}, args, "tune_cli");
        EXPECT_EQ(usage.exit_code, 2) << args.back();
        EXPECT_EQ(line_count(usage.err), 1u) << usage.err;
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tune_cli_test [gtest options] EIS_TUNE EIS_REPLAY\n");
        return 2;
    }
    tune_tool = argv[1];
    replay_tool = argv[2];
    return RUN_ALL_TESTS();
}
