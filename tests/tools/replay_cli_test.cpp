// eis-replay run as a user runs it, on the real library.
//
//   replay_cli_test [gtest options] GYRO_DATA_DIR FIXTURE_DIR [EMULATOR...] EIS_REPLAY
//
// In a cross build the tool runs under the same emulator as the tests,
// named by the arguments between the directories and the tool.
//
// Whether the library hands out full warps depends on how far its warp
// maths are; these checks hold either way.
#include <gtest/gtest.h>

#include "support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char **environ;

namespace {

std::vector<std::string> tool_command; // emulator words, then the tool
std::string gyro_dir;
std::string fixture_dir;

using run_result = program_result;

std::string temp_path(const std::string &name)
{
    return scratch_path("replay_cli", name);
}

std::string write_temp(const std::string &name, const std::string &text)
{
    return write_scratch("replay_cli", name, text);
}

run_result run_tool(const std::vector<std::string> &args)
{
    return ::run_tool(tool_command, args, "replay_cli");
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The tool's own lines on stderr; the library's log lines are the others.
std::vector<std::string> tool_lines(const std::string &err)
{
    std::vector<std::string> mine;
    for (const std::string &line : lines_of(err))
        if (line.rfind("eis-replay:", 0) == 0)
            mine.push_back(line);
    return mine;
}

nlohmann::json summary_of(const run_result &r)
{
    const std::string prefix = "eis-replay: summary ";
    std::vector<std::string> mine = tool_lines(r.err);
    if (mine.size() != 1 || mine[0].rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "expected exactly one summary line on stderr:\n" << r.err;
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(mine[0].substr(prefix.size()));
}

// Checks what holds for any library state: one JSON line per reported warp,
// numbered from 1, tags rising within the replayed frames, the summary
// agreeing with the lines; and once warps appear, the last frame's warp is
// among them (the flush frame hands it out before the close).
void expect_consistent_json_run(const run_result &r, uint32_t frames)
{
    ASSERT_EQ(r.exit_code, 0) << r.err;
    nlohmann::json summary = summary_of(r);
    EXPECT_EQ(summary["frames"], frames);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(summary["warps"], lines.size());
    uint32_t last_tag = 0, full = 0, defaults = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        nlohmann::json w = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(w["frame"], i + 1);
        uint32_t tag = w["tag"];
        EXPECT_GT(tag, last_tag) << lines[i];
        EXPECT_LE(tag, frames) << lines[i];
        last_tag = tag;
        for (const char *t : {"hor", "ver"}) {
            EXPECT_EQ(w[std::string(t) + "_max_px"].is_null(), w[std::string(t) + "_enable"] != 1)
                << lines[i];
        }
        full += w["hor_enable"] == 1 && w["ver_enable"] == 1;
        defaults += w["hor_enable"] == 0 && w["ver_enable"] == 0;
    }
    if (!lines.empty()) {
        EXPECT_EQ(last_tag, frames) << "the last frame's warp was not reported";
    }
    EXPECT_EQ(summary["full_warps"], full);
    EXPECT_EQ(summary["default_windows"], defaults);
}

TEST(ReplayRuns, ShortFixtureAndRecordedTrace)
{
    struct trace_case {
        std::string path;
        uint32_t frames; // whole frames at 30 fps
    };
    const trace_case cases[] = {
        {fixture_dir + "/short_trace.csv", 6}, // 0.2 s, ends on a frame boundary
        {gyro_dir + "/hero5.csv", 29},         // 0.998 s
    };
    for (const trace_case &c : cases) {
        SCOPED_TRACE(c.path);
        expect_consistent_json_run(run_tool({c.path}), c.frames);
    }
}

TEST(ReplayRuns, FrameLimitAndSetupFileChangeTheFraming)
{
    SCOPED_TRACE("--frames 5");
    expect_consistent_json_run(run_tool({gyro_dir + "/hero5.csv", "--frames", "5"}), 5);
    // 25 fps over 0.998 s: 24 whole frames; 400 Hz gives 16 samples a frame.
    std::string setup = write_temp("rate.json", R"({"vin_frame_rate": 25, "gyro_sample_rate": 400})");
    SCOPED_TRACE("--setup 25 fps");
    expect_consistent_json_run(run_tool({gyro_dir + "/hero5.csv", "--setup", setup}), 24);
    std::remove(setup.c_str());
}

// The table lens model with a radius table from the file: the one set-up
// reader gives the replay the table and the lens memory it needs.
TEST(ReplayRuns, LensRadiusTableFromTheSetupFile)
{
    std::string table;
    for (int i = 0; i <= 60; ++i)
        table += (i ? ", " : "") + std::to_string(17.5 * i);
    std::string setup = write_temp("table.json", "{\"lens_mode\": 1, \"lens_fov\": 120, \"lens_radius_table\": [" +
                                                     table + "]}");
    expect_consistent_json_run(run_tool({gyro_dir + "/hero5.csv", "--setup", setup, "--frames", "5"}), 5);
    std::remove(setup.c_str());
}

TEST(ReplayRuns, CsvCarriesTheSameWarpsAsJson)
{
    run_result json_run = run_tool({gyro_dir + "/hero5.csv"});
    run_result csv_run = run_tool({gyro_dir + "/hero5.csv", "--format", "csv"});
    ASSERT_EQ(csv_run.exit_code, 0) << csv_run.err;
    std::vector<std::string> json_lines = lines_of(json_run.out);
    std::vector<std::string> csv_lines = lines_of(csv_run.out);
    ASSERT_EQ(csv_lines.size(), json_lines.size() + 1);
    EXPECT_EQ(csv_lines[0].rfind("frame,tag,offset_x,offset_y,width,height,", 0), 0u);
    EXPECT_EQ(summary_of(csv_run), summary_of(json_run));
    // The replay is deterministic: the same frames give the same warps.
    for (size_t i = 0; i < json_lines.size(); ++i) {
        nlohmann::json w = nlohmann::json::parse(json_lines[i]);
        std::string expected = std::to_string(static_cast<uint32_t>(w["frame"])) + "," +
                               std::to_string(static_cast<uint32_t>(w["tag"])) + "," +
                               std::to_string(static_cast<uint32_t>(w["offset_x"])) + ",";
        EXPECT_EQ(csv_lines[i + 1].rfind(expected, 0), 0u) << csv_lines[i + 1];
    }
}

uint32_t u32_at(const std::string &b, size_t at)
{
    auto byte = [&b](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[i])); };
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}

TEST(ReplayRuns, DumpHoldsOneEntryPerReportedWarp)
{
    std::string dump = temp_path("tables.bin");
    run_result r = run_tool({gyro_dir + "/hero5.csv", "--dump", dump});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string bytes = read_text_file(dump);
    std::remove(dump.c_str());
    std::vector<std::string> lines = lines_of(r.out);
    size_t at = 0;
    for (const std::string &line : lines) {
        nlohmann::json w = nlohmann::json::parse(line);
        ASSERT_LE(at + 56, bytes.size());
        EXPECT_EQ(bytes.substr(at, 4), "EWT1");
        EXPECT_EQ(u32_at(bytes, at + 4), w["frame"]);
        EXPECT_EQ(u32_at(bytes, at + 8), w["tag"]);
        EXPECT_EQ(u32_at(bytes, at + 12), w["offset_x"]);
        EXPECT_EQ(u32_at(bytes, at + 20), w["width"]);
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 36]), w["hor_enable"]);
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 42]), w["ver_rows"]);
        uint32_t hor = u32_at(bytes, at + 44), ver = u32_at(bytes, at + 48);
        EXPECT_EQ(hor, static_cast<uint32_t>(w["hor_rows"]) * static_cast<uint32_t>(w["hor_cols"]));
        at += 56 + 2 * (hor + ver);
    }
    EXPECT_EQ(at, bytes.size());
}

TEST(ReplayErrors, OneLineNamingTheCauseAndNonZeroExit)
{
    std::string bad_csv = write_temp("bad.csv", "time_s,gx,gy,gz\n0.0,0,0,0\n0.1,0.2,oops,0\n");
    std::string unknown = write_temp("unknown.json", R"({"vin": {"width": 1920, "hieght": 1080}})");
    std::string wrong_type = write_temp("type.json", R"({"gyro_sample_rate": "fast"})");
    std::string pointer = write_temp("pointer.json", R"({"heap_addr": 4096})");
    std::string rejected = write_temp("rejected.json", R"({"eis_output_width": 1928})");
    std::string too_many = write_temp("rate.json", R"({"gyro_sample_rate": 4000})");
    std::string trace = gyro_dir + "/hero5.csv";
    struct error_case {
        std::vector<std::string> args;
        std::string message;      // substring of the tool's one line
        std::string library_line; // a log line of the library that must also appear, if any
    };
    const error_case cases[] = {
        {{"/nonexistent/trace.csv"}, "cannot open trace \"/nonexistent/trace.csv\": No such file", ""},
        {{bad_csv}, "bad.csv:3: field 3 is not a finite number: \"0.1,0.2,oops,0\"", ""},
        {{trace, "--setup", unknown}, "unknown.json: unknown key \"vin.hieght\"", ""},
        {{trace, "--setup", wrong_type}, "type.json: key \"gyro_sample_rate\" must be an integer", ""},
        {{trace, "--setup", pointer}, "key \"heap_addr\" is a pointer or callback field", ""},
        {{trace, "--setup", "/nonexistent/setup.json"}, "cannot open set-up \"/nonexistent/setup.json\"", ""},
        {{trace, "--setup", rejected},
         "the library rejected the set-up: eis_setup_mc returned result -1",
         "error check_eis_setup: EIS output size 1928x864 can not exceed Main size 1920x1080."},
        // The library accepts this set-up (its dump is logged); the tool cannot frame it.
        {{trace, "--setup", too_many, "--verbose"},
         "gyro_sample_rate 4000 Hz at 30 fps puts more than 56 samples",
         "info eis_setup_mc: eis_setup: gyro_sample_rate (hz)  = 4000"},
        {{trace, "--format", "xml"}, "--format", ""},
        {{trace, "--frames", "0"}, "--frames", ""},
        {{}, "trace is required", ""},
        // A misspelt option is named, not the trace it leaves missing.
        {{"--frams"}, "The following argument was not expected: --frams", ""},
    };
    for (const error_case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += " " + a;
        SCOPED_TRACE("eis-replay" + shown);
        run_result r = run_tool(c.args);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> mine = tool_lines(r.err);
        ASSERT_EQ(mine.size(), 1u) << r.err;
        EXPECT_EQ(mine[0].rfind("eis-replay: error: ", 0), 0u) << mine[0];
        EXPECT_NE(mine[0].find(c.message), std::string::npos) << mine[0];
        if (!c.library_line.empty()) {
            EXPECT_NE(r.err.find(c.library_line), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        }
    }
    for (const std::string &p : {bad_csv, unknown, wrong_type, pointer, rejected, too_many})
        std::remove(p.c_str());
}

// The library's information lines (its set-up dump, open and close) reach
// the terminal only when asked for; a level set in the environment stays.
TEST(ReplayLogging, LibraryInformationOnlyWhenAsked)
{
    const std::string trace = fixture_dir + "/short_trace.csv";
    struct logging_case {
        std::vector<std::string> args;
        const char *environment_level; // UTILS_LOG_LEVEL, or null
        bool shows_information;
    };
    const logging_case cases[] = {
        {{trace}, nullptr, false},
        {{trace, "--verbose"}, nullptr, true},
        {{trace}, "info", true},
        {{trace, "--verbose"}, "error", false},
    };
    for (const logging_case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.args.size() > 1 ? "--verbose" : "quiet") << ", UTILS_LOG_LEVEL "
                                        << (c.environment_level ? c.environment_level : "unset"));
        if (c.environment_level)
            setenv("UTILS_LOG_LEVEL", c.environment_level, 1);
        run_result r = run_tool(c.args);
        unsetenv("UTILS_LOG_LEVEL");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const bool dump = r.err.find("info eis_setup_mc: eis_setup: gyro_lsb") != std::string::npos;
        const bool open = r.err.find("info eis_open_mc: Open EIS for channel 0.") != std::string::npos;
        EXPECT_EQ(dump, c.shows_information) << r.err;
        EXPECT_EQ(open, c.shows_information) << r.err;
        if (!c.shows_information) {
            EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err; // the summary alone
        }
    }
}

TEST(ReplayHelp, ListsTheOptions)
{
    run_result r = run_tool({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char *option : {"--setup", "--format", "--frames", "--exposure-ms", "--dump", "--verbose"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [gtest options] GYRO_DATA_DIR FIXTURE_DIR [EMULATOR...] EIS_REPLAY\n",
                     argv[0]);
        return 2;
    }
    // The tool chooses the library's log level; a level of the caller's
    // would hide what the checks look for.
    unsetenv("UTILS_LOG_LEVEL");
    gyro_dir = argv[1];
    fixture_dir = argv[2];
    tool_command.assign(argv + 3, argv + argc);
    return RUN_ALL_TESTS();
}
