// eis-render run as a user runs it, on the real library.
//
//   render_cli_test [gtest options] GYRO_DATA_DIR [EMULATOR...] EIS_RENDER
#include <gtest/gtest.h>

#include "support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <nlohmann/json.hpp>

#include "clip_info.h"
#include "setup_file.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> tool_command; // emulator words, then the tool
std::string gyro_dir;

using run_result = program_result;

std::string temp_path(const std::string &name)
{
    return scratch_path("render_cli", name);
}

std::string write_temp(const std::string &name, const std::string &text)
{
    return write_scratch("render_cli", name, text);
}

run_result run_tool(const std::vector<std::string> &args)
{
    return ::run_tool(tool_command, args, "render_cli");
}

// A still camera at 1000 Hz for `seconds`.
std::string still_trace_file(const std::string &name, double seconds)
{
    std::ostringstream csv;
    csv << "time_s,gx,gy,gz\n";
    for (int i = 0; i <= static_cast<int>(seconds * 1000); ++i)
        csv << i / 1000.0 << ",0,0,0\n";
    return write_temp(name, csv.str());
}

// The small camera of the lab's other tests, as a set-up file.
std::string small_setup_file(const std::string &extra = "")
{
    return write_temp(
        "setup" + std::to_string(extra.size()) + ".json",
        "{\"vin\": {\"width\": 320, \"height\": 240}, \"premain\": {\"width\": 320, \"height\": 240},"
        " \"output\": {\"width\": 320, \"height\": 240}, \"eis_output_width\": 256,"
        " \"eis_output_height\": 192, \"lens_focal_length\": 600" +
            extra + "}");
}

std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_text_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The whole clip of a still camera: every file of the layout, and library
// frames that are the plain crop of the input frames they were made from.
TEST(eis_render, writes_the_clip_of_a_still_camera)
{
    std::string clip = temp_path("still_clip");
    run_result r = run_tool({still_trace_file("still.csv", 0.3), "--out", clip, "--setup", small_setup_file(),
                             "--frames", "4", "--threads", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(last_line(r.err).rfind("eis-render: wrote 4 frames", 0), 0u) << r.err;

    std::vector<std::string> frames = lines_of(clip + "/frames.csv");
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], "frame,time_s,window_x,window_y,window_w,window_h,state,library_us");
    EXPECT_NE(frames[1].find(",full,"), std::string::npos) << frames[1];
    EXPECT_EQ(lines_of(clip + "/truth.csv")[0], "frame,row,time_s,qw,qx,qy,qz");
    EXPECT_EQ(lines_of(clip + "/angles.csv").size(), 5u);
    EXPECT_GT(fs::file_size(clip + "/warps.bin"), 4 * 56u);

    shake::clip_info info = shake::read_clip_info(clip);
    EXPECT_EQ(info.frames, 4);
    EXPECT_EQ(info.camera.width, 320);
    EXPECT_DOUBLE_EQ(info.camera.lens.focal_px, 300.0);
    EXPECT_EQ(info.trace_name, "render_cli_" + std::to_string(getpid()) + "_still");

    for (int k = 0; k < 4; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", k);
        cv::Mat input = cv::imread(clip + "/input" + name, cv::IMREAD_UNCHANGED);
        cv::Mat library = cv::imread(clip + "/library" + name, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(input.size(), cv::Size(320, 240)) << name;
        ASSERT_EQ(library.size(), cv::Size(320, 240)) << name;
        cv::Mat crop;
        cv::resize(input(cv::Rect(32, 24, 256, 192)), crop, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
        EXPECT_GE(cv::PSNR(library, crop), 40.0) << name;
    }
    fs::remove_all(clip);
}

// --setup given twice: the later file is a layer over the earlier one, as
// the lab layers the path controller over the set-up it was given.
TEST(eis_render, reads_set_up_files_as_layers)
{
    std::string clip = temp_path("layered_clip");
    const std::string crop = write_temp("crop.json", "{\"eis_output_width\": 224, \"eis_output_height\": 168}");
    run_result r = run_tool({still_trace_file("layered.csv", 0.2), "--out", clip, "--setup", small_setup_file(),
                             "--setup", crop, "--frames", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    shake::clip_info info = shake::read_clip_info(clip);
    EXPECT_EQ(info.camera.width, 320);
    EXPECT_EQ(info.eis_output_width, 224);
    EXPECT_EQ(info.eis_output_height, 168);
    fs::remove_all(clip);
}

// A clip rendered again into the same folder holds only the new frames:
// a shorter clip must not end with the old one's, and the metrics read
// every frame_*.png of a folder. Other files stay.
TEST(eis_render, clears_the_frames_of_an_earlier_rendering)
{
    std::string clip = temp_path("rerender_clip");
    const std::string trace = still_trace_file("rerender.csv", 0.3);
    ASSERT_EQ(run_tool({trace, "--out", clip, "--setup", small_setup_file(), "--frames", "4"}).exit_code, 0);
    std::ofstream(clip + "/input/notes.txt") << "kept\n";
    run_result r = run_tool({trace, "--out", clip, "--setup", small_setup_file(), "--frames", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char *folder : {"/input", "/library"}) {
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(clip + folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"frame_00000.png", "frame_00001.png"};
        if (std::string(folder) == "/input")
            expected.push_back("notes.txt");
        EXPECT_EQ(names, expected) << folder;
    }
    fs::remove_all(clip);
}

// The library's information lines (set-up dump, open, close) pass the
// renderer's own log sink only with --verbose.
TEST(eis_render, shows_library_information_only_with_verbose)
{
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        std::string clip = temp_path("verbose_clip");
        std::vector<std::string> args{still_trace_file("verbose.csv", 0.2), "--out", clip, "--setup",
                                      small_setup_file(), "--frames", "2"};
        if (verbose)
            args.push_back("--verbose");
        run_result r = run_tool(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("info eis_setup_mc: eis_setup: gyro_lsb") != std::string::npos, verbose) << r.err;
        EXPECT_EQ(r.err.find("info eis_open_mc: Open EIS") != std::string::npos, verbose) << r.err;
        fs::remove_all(clip);
    }
}

// A scene picture of the user's, in colour, stays in colour.
TEST(eis_render, renders_a_given_scene_picture)
{
    std::string clip = temp_path("scene_clip");
    cv::Mat scene(300, 400, CV_8UC3, cv::Scalar(30, 120, 200));
    cv::circle(scene, {200, 150}, 60, cv::Scalar(250, 250, 250), 5);
    std::string scene_path = temp_path("scene.png");
    ASSERT_TRUE(cv::imwrite(scene_path, scene));
    run_result r = run_tool({gyro_dir + "/hero5.csv", "--out", clip, "--setup", small_setup_file(),
                             "--frames", "2", "--scene", scene_path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    cv::Mat input = cv::imread(clip + "/input/frame_00001.png", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(input.type(), CV_8UC3);
    EXPECT_EQ(input.at<cv::Vec3b>(120, 160), cv::Vec3b(30, 120, 200));
    fs::remove_all(clip);
}

// --loop plays a short trace again and again; the clip keeps the trace as
// rendered, so that it can be measured without the options.
TEST(eis_render, loops_a_short_trace_for_longer_clips)
{
    std::string clip = temp_path("loop_clip");
    run_result r = run_tool({gyro_dir + "/hero5.csv", "--out", clip, "--setup", small_setup_file(),
                             "--seconds", "1.5", "--loop"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_of(clip + "/frames.csv").size(), 46u);
    shake::clip_info info = shake::read_clip_info(clip);
    EXPECT_EQ(info.frames, 45);
    EXPECT_EQ(info.trace_path, fs::absolute(clip + "/trace.csv").lexically_normal().string());
    EXPECT_EQ(lines_of(info.trace_path).size(), 2 * lines_of(gyro_dir + "/hero5.csv").size() - 1);
    fs::remove_all(clip);
}

// The table lens model, which only eis-render's set-up file can give: the
// clip's camera carries the table.
TEST(eis_render, renders_through_a_lens_radius_table)
{
    std::string clip = temp_path("table_clip");
    std::string table = ", \"lens_mode\": 1, \"lens_fov\": 100, \"lens_radius_table\": "
                        "[0, 26.2, 52.5, 78.9, 105.5, 132.4, 159.6, 187.3, 215.4, 244.2, 273.6]";
    run_result r = run_tool(
        {gyro_dir + "/hero5.csv", "--out", clip, "--setup", small_setup_file(table), "--frames", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    shake::clip_info info = shake::read_clip_info(clip);
    ASSERT_EQ(info.camera.lens.table_radius_px.size(), 11u);
    EXPECT_NEAR(info.camera.lens.table_radius_px[10], 273.6, 1e-4);
    EXPECT_TRUE(fs::exists(clip + "/library/frame_00001.png"));
    fs::remove_all(clip);
}

// A truth file makes the frames show another camera than the set-up the
// library stabilises with: clip.json carries both, trace.csv the motion as
// rendered and gyro.csv the trace as given. The textured scene has detail in
// every part of the picture.
TEST(eis_render, renders_the_true_camera_apart_from_the_set_up)
{
    std::string clip = temp_path("truth_clip");
    std::string truth = write_temp("truth.json", R"({"gyro_correction": {"offset_ms": 5.5, "scale": 1.1},
                                                    "readout_ms": 20, "focal_length_px": 330})");
    run_result r = run_tool({gyro_dir + "/hero5.csv", "--out", clip, "--setup", small_setup_file(), "--frames",
                             "3", "--truth", truth, "--texture", "--noise", "2", "--exposure-ms", "15"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    shake::clip_info info = shake::read_clip_info(clip);
    EXPECT_NEAR(info.camera.lens.focal_px, 330.0, 1e-3);
    // An exposure longer than the blanking: the rows span the readout.
    EXPECT_NEAR(info.camera.timing.bottom_edge_s - info.camera.timing.top_edge_s, 20e-3, 1e-9);
    nlohmann::json t = nlohmann::json::parse(info.truth_json);
    EXPECT_DOUBLE_EQ(t["gyro_correction"]["offset_ms"].get<double>(), 5.5);
    EXPECT_NEAR(t["nominal_focal_length_px"].get<double>(), 300.0, 1e-9);
    EXPECT_EQ(info.scene, "texture");

    std::vector<std::string> given = lines_of(gyro_dir + "/hero5.csv");
    std::vector<std::string> gyro = lines_of(info.gyro_path), motion = lines_of(info.trace_path);
    ASSERT_EQ(gyro.size(), given.size());
    ASSERT_EQ(motion.size(), given.size());
    EXPECT_NE(gyro[100], motion[100]);

    cv::Mat input = cv::imread(clip + "/input/frame_00001.png", cv::IMREAD_GRAYSCALE);
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            cv::Scalar mean, dev;
            cv::meanStdDev(input(cv::Rect(tx * 80, ty * 60, 80, 60)), mean, dev);
            EXPECT_GT(dev[0], 8.0) << "tile " << tx << "," << ty;
        }
    fs::remove_all(clip);
}

constexpr double degree = 3.14159265358979323846 / 180.0;

// A true lens and optical centre: the frames show them (clip.json's lens),
// and true_setup.json gives the library the same lens as a table of one
// entry per degree, which it accepts.
TEST(eis_render, renders_a_true_lens_apart_from_the_set_up)
{
    std::string clip = temp_path("true_lens_clip");
    std::string truth = write_temp("lens_truth.json", R"({"optical_center": {"x": 163.0, "y": 118.5},
                                                        "lens": {"odd_polynomial": [310, -20]}})");
    run_result r = run_tool({gyro_dir + "/hero5.csv", "--out", clip, "--setup", small_setup_file(), "--frames",
                             "2", "--truth", truth});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    shake::clip_info info = shake::read_clip_info(clip);
    EXPECT_NEAR(info.camera.center_x, 162.5, 1e-9);
    EXPECT_NEAR(shake::lens_radius_at_angle(info.camera.lens, 0.3), 310 * 0.3 - 20 * 0.027, 1e-3);
    tool_setup s = read_setup_file(clip + "/true_setup.json");
    EXPECT_EQ(s.record.lens_mode, 1u);
    EXPECT_FLOAT_EQ(s.record.opt_center.x, 163.0f);
    ASSERT_EQ(s.record.lens_radius_count, static_cast<int>(s.record.lens_fov / 2) + 1);
    EXPECT_NEAR(s.record.lens_radius_table[20], 310 * 20 * degree - 20 * std::pow(20 * degree, 3), 1e-3);
    // The library takes that set-up (eis-render sets a channel up with it).
    std::string again = temp_path("true_lens_again");
    r = run_tool({gyro_dir + "/hero5.csv", "--out", again, "--setup", clip + "/true_setup.json", "--frames", "2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    fs::remove_all(clip);
    fs::remove_all(again);
}

struct bad_input {
    const char *name;
    std::vector<std::string> args; // after the trace; "TRACE" and "SHORT" name traces
    const char *trace;             // "hero5", "short" or a path
    const char *message;           // part of the error line
};

void PrintTo(const bad_input &c, std::ostream *os)
{
    *os << c.name;
}

class eis_render_errors : public testing::TestWithParam<bad_input> {};

// Each bad input ends in one line "eis-render: error: ..." (after the
// library's own line, for a set-up it rejects) and exit status 1.
TEST_P(eis_render_errors, end_in_one_line_and_status_1)
{
    const bad_input &c = GetParam();
    std::string trace = std::string(c.trace) == "hero5" ? gyro_dir + "/hero5.csv"
                        : std::string(c.trace) == "short"
                            ? write_temp("short.csv", "time_s,gx,gy,gz\n0,0,0,0\n0.01,0,0,0\n")
                            : std::string(c.trace);
    std::vector<std::string> args{trace, "--out", temp_path(std::string("clip_") + c.name)};
    for (const std::string &a : c.args)
        args.push_back(a == "NOT_A_PICTURE" ? write_temp("bad.png", "not a picture\n")
                       : a == "REJECTED"    ? small_setup_file(", \"eis_output_width\": 336")
                       : a == "SMALL"       ? small_setup_file()
                       : a == "BAD_TABLE"
                           ? small_setup_file(", \"lens_mode\": 1, \"lens_radius_table\": [0, \"x\"]")
                           : a);
    run_result r = run_tool(args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::string line = last_line(r.err);
    EXPECT_EQ(line.rfind("eis-render: error: ", 0), 0u) << r.err;
    EXPECT_NE(line.find(c.message), std::string::npos) << line;
    EXPECT_EQ(r.err.find("eis-render: error: "), r.err.rfind("eis-render: error: ")) << r.err;
    EXPECT_EQ(r.err.find("info "), std::string::npos) << "library information without --verbose:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    cases, eis_render_errors,
    testing::Values(
        bad_input{"missing_scene", {"--scene", "/nonexistent/scene.png"}, "hero5", "no such file"},
        bad_input{"unreadable_scene", {"--scene", "NOT_A_PICTURE"}, "hero5", "not a PNG or JPEG"},
        bad_input{"missing_trace", {}, "/nonexistent/trace.csv", "cannot open trace"},
        bad_input{"trace_shorter_than_a_frame", {}, "short", "shorter than one frame"},
        bad_input{"more_frames_than_the_trace",
                  {"--setup", "SMALL", "--frames", "40"},
                  "hero5",
                  "holds 29 whole frames"},
        bad_input{"setup_rejected", {"--setup", "REJECTED"}, "hero5", "rejected the set-up"},
        bad_input{"lens_table_not_numbers", {"--setup", "BAD_TABLE"}, "hero5", "lens_radius_table"},
        bad_input{"missing_setup_file", {"--setup", "/nonexistent/setup.json"}, "hero5", "setup.json"}),
    [](const testing::TestParamInfo<bad_input> &p) { return std::string(p.param.name); });

TEST(eis_render, bad_command_line_is_status_2)
{
    run_result r = run_tool({gyro_dir + "/hero5.csv"}); // no --out
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(last_line(r.err).rfind("eis-render: error: ", 0), 0u) << r.err;
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: render_cli_test [gtest options] GYRO_DATA_DIR [EMULATOR...] EIS_RENDER\n");
        return 2;
    }
    // The tool chooses the library's log level.
    unsetenv("UTILS_LOG_LEVEL");
    gyro_dir = argv[1];
    for (int i = 2; i < argc; ++i)
        tool_command.push_back(argv[i]);
    return RUN_ALL_TESTS();
}
