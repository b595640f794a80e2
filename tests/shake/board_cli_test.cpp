// eis-calibrate --board run as a user runs it on a small clip of a printed
// board that eis-render makes with a known lens: the lens table comes back
// within its error bars of the truth, the set-up keys are those of --lens
// table, and bad command lines and clips without a board end in one line.
//
//   board_cli_test [gtest options] GYRO_DATA_DIR EIS_RENDER EIS_CALIBRATE
#include <gtest/gtest.h>

#include "support/program_run.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string gyro_dir, render_tool, calibrate_tool;

program_result run(const std::string &tool, const std::vector<std::string> &args)
{
    return run_tool({tool}, args, "board_cli");
}

std::string scratch(const std::string &name)
{
    return scratch_path("board_cli", name);
}

// 640 x 360 at a nominal 500 px focal length.
std::string small_setup()
{
    return write_scratch("board_cli", "setup.json",
                         R"({"vin": {"width": 640, "height": 360}, "premain": {"width": 640, "height": 360},
                             "output": {"width": 640, "height": 360}, "eis_output_width": 512,
                             "eis_output_height": 288, "lens_focal_length": 1000})");
}

// A fisheye, 2 f sin(t / 2) to t^9, 150 degrees across the corners, its
// optical centre off the picture's.
json fisheye_truth()
{
    const double f = std::hypot(320.0, 180.0) / (2.0 * std::sin(37.5 * 3.14159265358979323846 / 180.0));
    return {{"readout_ms", 24.0},
            {"optical_center", {{"x", 322.0}, {"y", 178.5}}},
            {"lens", {{"odd_polynomial", {f, -f / 24.0, f / 1920.0, -f / 322560.0, f / 92897280.0}}}}};
}

std::string render(const std::string &name, const std::vector<std::string> &more)
{
    std::string clip = scratch(name);
    std::string truth = write_scratch("board_cli", name + "_truth.json", fisheye_truth().dump());
    std::vector<std::string> args = {gyro_dir + "/consecutive1.csv", "--out", clip, "--setup", small_setup(),
                                     "--truth", truth, "--texture", "--noise", "2", "--bounce"};
    args.insert(args.end(), more.begin(), more.end());
    program_result r = run(render_tool, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return clip;
}

// A pan across the board and back, rolling: the board sweeps out to 0.8 of
// the corner's radius and is seen at many angles.
TEST(eis_calibrate_board, finds_the_corners_and_the_lens)
{
    std::string clip = render("board", {"--board", "10x7:30", "--seconds", "4"});
    std::string out = clip + "_calibration.json";
    program_result r = run(calibrate_tool, {clip, "--board", "10x7:30", "--setup", small_setup(), "--out", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(out);
    const json setup = json::parse(in);
    EXPECT_EQ(setup["lens_mode"].get<int>(), 1);
    const size_t count = setup["lens_radius_table"].size();
    EXPECT_EQ(setup["lens_radius_count"].get<size_t>(), count);
    EXPECT_EQ(static_cast<size_t>(setup["lens_fov"].get<double>() / 2.0) + 1, count);
    // The centre within its error bars: across the pan, the turn per row
    // about the optical axis that each view's rolling shutter may have
    // trades against the centre's x at this small size (about 5 px; 0.3 to
    // 1.5 px at 1080p).
    const json &lens = setup["calibration"]["lens"];
    const json &center = lens["optical_center"];
    EXPECT_NEAR(center["x"].get<double>(), 322.0, 3.0 * center["sigma_x"].get<double>() + 0.5);
    EXPECT_NEAR(center["y"].get<double>(), 178.5, 3.0 * center["sigma_y"].get<double>() + 0.5);
    EXPECT_DOUBLE_EQ(setup["opt_center"]["x"].get<double>(), center["x"].get<double>());
    EXPECT_GE(setup["calibration"]["frames_found"].get<int>(), 15);
    EXPECT_GT(lens["covered_radius_px"][1].get<double>(), 0.7 * std::hypot(320.0, 180.0));
    int covered = 0;
    for (const json &e : lens["entries"])
        if (!e["extrapolated"].get<bool>()) {
            ++covered;
            EXPECT_NEAR(e["radius_px"].get<double>(), e["truth_px"].get<double>(),
                        3.0 * e["sigma_px"].get<double>() + 0.05)
                << e.dump();
        }
    EXPECT_GT(covered, 45);
    EXPECT_NE(r.out.find("lens table       "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rolling shutter  "), std::string::npos) << r.out;
    // The written set-up renders: the library takes its table.
    program_result again = run(render_tool, {gyro_dir + "/hero6.csv", "--out", scratch("board_again"), "--setup",
                                             out, "--frames", "2"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    fs::remove_all(clip);
    fs::remove_all(scratch("board_again"));
}

TEST(eis_calibrate_board, bad_command_lines_and_clips_end_in_one_line)
{
    const std::string out = scratch("bad.json");
    struct usage {
        std::vector<std::string> args;
        std::string message;
    };
    for (const usage &u : {
             usage{{"clip", "--board", "10x7:30", "--lens", "table", "--out", out}, "--lens excludes --board"},
             usage{{"clip", "--board", "10x7:30", "--rates", "r.csv", "--out", out}, "--rates excludes --board"},
             usage{{"clip", "trace.csv", "--board", "10x7:30", "--out", out}, "--board takes no trace"},
             usage{{"clip", "--board", "10x7", "--out", out}, "expected COLSxROWS:SIZE"},
             usage{{"clip", "--board", "2x7:30", "--out", out}, "3 to 64 squares"},
             usage{{"clip", "--out", out}, "trace is required"},
         }) {
        program_result r = run(calibrate_tool, u.args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(u.message), std::string::npos) << r.err;
    }
    program_result r = run(render_tool, {gyro_dir + "/hero5.csv", "--out", scratch("x"), "--board", "10x7:-1"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("expected COLSxROWS:SIZE"), std::string::npos) << r.err;

    // A clip without the board, and one of another size than the set-up's.
    std::string bare = render("bare", {"--frames", "4"});
    r = run(calibrate_tool, {bare, "--board", "10x7:30", "--setup", small_setup(), "--out", out});
    expect_one_error_line(r, "eis-calibrate", "cannot find the board 10x7:30 (9 x 6 inner corners) in 3 frames");
    r = run(calibrate_tool, {bare, "--board", "10x7:30", "--out", out});
    expect_one_error_line(r, "eis-calibrate", "the frames are 640x360, the set-up's pre-main picture is 1920x1080");
    EXPECT_FALSE(fs::exists(out));
    fs::remove_all(bare);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: board_cli_test [gtest options] GYRO_DATA_DIR EIS_RENDER EIS_CALIBRATE\n");
        return 2;
    }
    gyro_dir = argv[1];
    render_tool = argv[2];
    calibrate_tool = argv[3];
    return RUN_ALL_TESTS();
}
