// eis-calibrate run as a user runs it, on small clips eis-render makes with
// known true values: each value comes back within its bound, the axis-order
// search finds a reversed and a swapped axis, a still clip is reported as
// unresolvable, and bad input ends in one line.
//
//   calibrate_cli_test [gtest options] GYRO_DATA_DIR EIS_RENDER EIS_CALIBRATE
#include <gtest/gtest.h>

#include "support/program_run.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string gyro_dir, render_tool, calibrate_tool;

constexpr double period_ms = 1000.0 / 30.0;
constexpr double exposure_ms = 10.0;

program_result run(const std::string &tool, const std::vector<std::string> &args)
{
    return run_tool({tool}, args, "calibrate_cli");
}

std::string scratch(const std::string &name)
{
    return scratch_path("calibrate_cli", name);
}

// 640 x 360 at a nominal 500 px focal length.
std::string small_setup()
{
    return write_scratch("calibrate_cli", "setup.json",
                         R"({"vin": {"width": 640, "height": 360}, "premain": {"width": 640, "height": 360},
                             "output": {"width": 640, "height": 360}, "eis_output_width": 512,
                             "eis_output_height": 288, "lens_focal_length": 1000})");
}

// Renders a textured, noisy clip of the trace with the truth; returns it.
std::string render(const std::string &name, const std::string &trace, const json &truth, double seconds,
                   const std::vector<std::string> &more = {})
{
    std::string clip = scratch(name);
    std::string truth_file = write_scratch("calibrate_cli", name + "_truth.json", truth.dump());
    std::ostringstream s;
    s << seconds;
    std::vector<std::string> args = {trace, "--out", clip, "--setup", small_setup(), "--truth", truth_file,
                                     "--texture", "--noise", "2", "--seconds", s.str(), "--loop"};
    args.insert(args.end(), more.begin(), more.end());
    program_result r = run(render_tool, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return clip;
}

json calibrate(const std::string &clip, program_result &r, const std::vector<std::string> &more = {})
{
    std::string out = clip + "_calibration.json";
    std::vector<std::string> args = {clip, clip + "/gyro.csv", "--setup", small_setup(), "--out", out};
    args.insert(args.end(), more.begin(), more.end());
    r = run(calibrate_tool, args);
    std::ifstream in(out);
    return r.exit_code == 0 ? json::parse(in) : json();
}

// What the written set-up says, in the true values' terms.
struct result_values {
    double offset_ms, readout_ms, focal_px, scale, drift_ppm;
    std::vector<double> rotation_deg;
    std::string axes;
};

result_values read_result(const json &setup)
{
    const json &g = setup["gyro_correction"];
    result_values v;
    // Whole samples through the library's sample shift (1 kHz): a shift of
    // s samples is an offset of -s ms.
    v.offset_ms = g["offset_ms"].get<double>() - setup["sample_shift"].get<int>();
    v.readout_ms = period_ms - setup["vin_vblank"].get<double>();
    v.focal_px = 1000.0 / setup["vin_cell"]["x"].get<double>();
    v.scale = g["scale"].get<double>();
    v.drift_ppm = g["drift_ppm"].get<double>();
    v.rotation_deg = g["rotation_deg"].get<std::vector<double>>();
    v.axes = g["axes"].get<std::string>();
    return v;
}

double angle_between_deg(const std::vector<double> &a, const std::vector<double> &b)
{
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

// Ten seconds, every value off, the gyro's y axis reversed (a mirror
// image: no rotation does that).
TEST(eis_calibrate, recovers_every_value_of_a_ten_second_clip)
{
    json truth = {{"gyro_correction",
                   {{"offset_ms", 12.6},
                    {"axes", "x,-y,z"},
                    {"rotation_deg", {0.8, -1.2, 0.4}},
                    {"scale", 1.025},
                    {"drift_ppm", 120.0}}},
                  {"readout_ms", 27.0},
                  {"focal_length_px", 540.0}};
    std::string clip = render("long", gyro_dir + "/hero6.csv", truth, 10.0);
    program_result r;
    json setup = calibrate(clip, r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    result_values v = read_result(setup);
    EXPECT_EQ(v.axes, "x,-y,z");
    EXPECT_NEAR(v.offset_ms, 12.6, 0.1);
    EXPECT_NEAR(v.readout_ms, 27.0, 0.27);
    EXPECT_NEAR(v.focal_px, 540.0, 2.7);
    EXPECT_LT(angle_between_deg(v.rotation_deg, {0.8, -1.2, 0.4}), 0.3);
    EXPECT_NEAR(v.scale, 1.025, 0.01);
    EXPECT_NEAR(v.drift_ppm, 120.0, 5.0);
    // The report: residual before and after, every value with its error.
    EXPECT_NE(r.out.find("residual         nominal set-up"), std::string::npos) << r.out;
    const json &values = setup["calibration"]["values"];
    for (const char *k : {"time offset_ms", "readout_ms", "focal length_px", "gyro scale", "clock drift_ppm"}) {
        EXPECT_TRUE(values[k]["resolved"].get<bool>()) << k;
        EXPECT_GT(values[k]["sigma"].get<double>(), 0.0) << k;
    }
    EXPECT_LT(setup["calibration"]["residual_rms_px"].get<double>(),
              0.2 * setup["calibration"]["residual_nominal_rms_px"].get<double>());
    EXPECT_TRUE(fs::exists(clip + "_calibration_rates.csv"));
}

// A fisheye (equisolid, 150 degrees across the diagonal) with its optical
// centre off the picture's: --lens table writes the table lens model, one
// entry per degree, each covered one within its error bars (three sigma) of
// the true radius, the centre near the true one, the readout as with the
// built-in lens. (The accuracy at 1080p over ten seconds is in
// docs/calibration.md.)
TEST(eis_calibrate, fits_a_lens_table_and_the_optical_centre)
{
    const double f = std::hypot(320.0, 180.0) / (2.0 * std::sin(37.5 * 3.14159265358979323846 / 180.0));
    json truth = {{"gyro_correction", {{"offset_ms", 8.3}, {"rotation_deg", {0.5, -0.4, 0.3}}, {"scale", 1.01}}},
                  {"readout_ms", 24.0},
                  {"optical_center", {{"x", 322.0}, {"y", 178.5}}},
                  // 2 f sin(t / 2) to t^9.
                  {"lens", {{"odd_polynomial", {f, -f / 24.0, f / 1920.0, -f / 322560.0, f / 92897280.0}}}}};
    std::string clip = render("fisheye", gyro_dir + "/hero6.csv", truth, 6.0);
    program_result r;
    json setup = calibrate(clip, r, {"--lens", "table"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(setup["lens_mode"].get<int>(), 1);
    const size_t count = setup["lens_radius_table"].size();
    EXPECT_EQ(setup["lens_radius_count"].get<size_t>(), count);
    EXPECT_EQ(static_cast<size_t>(setup["lens_fov"].get<double>() / 2.0) + 1, count);
    EXPECT_NEAR(setup["opt_center"]["x"].get<double>(), 322.0, 0.5);
    EXPECT_NEAR(setup["opt_center"]["y"].get<double>(), 178.5, 0.5);
    const json &entries = setup["calibration"]["lens"]["entries"];
    ASSERT_EQ(entries.size(), count);
    int covered = 0;
    for (const json &e : entries)
        if (!e["extrapolated"].get<bool>()) {
            ++covered;
            EXPECT_NEAR(e["radius_px"].get<double>(), e["truth_px"].get<double>(),
                        3.0 * e["sigma_px"].get<double>() + 0.05)
                << e.dump();
        }
    EXPECT_GT(covered, 60);
    EXPECT_NEAR(read_result(setup).readout_ms, 24.0, 0.24);
    EXPECT_NE(r.out.find("lens table       "), std::string::npos) << r.out;
    // The written set-up renders: the library takes its table.
    program_result again = run(render_tool, {gyro_dir + "/hero6.csv", "--out", scratch("fisheye_again"), "--setup",
                                             clip + "_calibration.json", "--frames", "2"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    fs::remove_all(clip);
    fs::remove_all(scratch("fisheye_again"));
}

// Three seconds, x and y swapped, a short readout: the rows' times say
// readout and offset only up to the sensor type 0 rule (an exposure within
// the blanking is timed from its start), so the set-up's reading may be the
// other one, readout + exposure with offset - exposure. Too short for the
// drift, which is said so and left out.
TEST(eis_calibrate, finds_swapped_axes_and_a_short_readout)
{
    json truth = {{"gyro_correction",
                   {{"offset_ms", -21.3}, {"axes", "-y,x,z"}, {"rotation_deg", {-0.5, 0.3, 1.1}}, {"scale", 0.98}}},
                  {"readout_ms", 14.0},
                  {"focal_length_px", 470.0}};
    std::string clip = render("swapped", gyro_dir + "/fusion.csv", truth, 2.5);
    program_result r;
    json setup = calibrate(clip, r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    result_values v = read_result(setup);
    EXPECT_EQ(v.axes, "-y,x,z");
    bool other = std::fabs(v.readout_ms - 14.0) > 1.0;
    EXPECT_NEAR(v.readout_ms, other ? 14.0 + exposure_ms : 14.0, 0.14);
    EXPECT_NEAR(v.offset_ms, other ? -21.3 - exposure_ms : -21.3, 0.1);
    EXPECT_NEAR(v.focal_px, 470.0, 2.35);
    EXPECT_LT(angle_between_deg(v.rotation_deg, {-0.5, 0.3, 1.1}), 0.3);
    EXPECT_DOUBLE_EQ(v.drift_ppm, 0.0);
    EXPECT_FALSE(setup["calibration"]["values"]["clock drift_ppm"]["resolved"].get<bool>());
    EXPECT_NE(r.out.find("clock drift ppm             0.0   not resolved"), std::string::npos) << r.out;
}

// A trace's rates scaled by a factor: the same shake, smaller.
std::string scaled_trace(const std::string &from, const std::string &name, double factor)
{
    std::istringstream in(read_text_file(from));
    std::ostringstream out;
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    out.precision(10);
    for (double t, g[3]; std::getline(in, line);) {
        char comma;
        std::istringstream fields(line);
        if (fields >> t >> comma >> g[0] >> comma >> g[1] >> comma >> g[2])
            out << t << ',' << g[0] * factor << ',' << g[1] * factor << ',' << g[2] * factor << "\n";
    }
    return write_scratch("calibrate_cli", name, out.str());
}

// Footage as a camera records it: H.264 at a low bit rate, rows blurred
// over an 8 ms exposure. The clip folder holds only the video its clip.json
// names; the plain video file with the trace gives the same values, and
// without a clip.json the exposure must be given.
TEST(eis_calibrate, reads_blurred_footage_from_the_camera_s_encoder)
{
    json truth = {{"gyro_correction", {{"offset_ms", 9.0}, {"rotation_deg", {0.4, -0.3, 0.6}}, {"scale", 1.015}}},
                  {"readout_ms", 27.0},
                  {"focal_length_px", 520.0}};
    std::string clip = render("encoded", gyro_dir + "/fusion.csv", truth, 2.5,
                              {"--codec", "h264", "--bitrate", "3", "--exposure-ms", "8", "--blur-ms", "8"});
    fs::remove_all(clip + "/input");
    program_result r;
    json setup = calibrate(clip, r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    result_values v = read_result(setup);
    // The rows' exposure's middle, 8 - 8 / 2 ms after the start sensor type 0
    // times them by: the offset that lines the library's rows up with them.
    // The encoder delays the motion a little (docs/calibration.md, "Recorded
    // footage"): the bound is the one for recorded footage.
    EXPECT_NEAR(v.offset_ms, 9.0 - 4.0, 0.2);
    EXPECT_NEAR(v.readout_ms, 27.0, 0.27);
    EXPECT_NEAR(v.focal_px, 520.0, 2.6);
    EXPECT_NEAR(v.scale, 1.015, 0.01);
    EXPECT_DOUBLE_EQ(setup["calibration"]["exposure_blur_ms"].get<double>(), 8.0);
    EXPECT_NE(r.out.find("note: the gyro's rates are averaged over the 8.0 ms"), std::string::npos) << r.out;

    // The same video as a team's own recording: the exposure given, the rows
    // taken as blurred over all of it.
    const std::string out = scratch("video.json");
    const std::vector<std::string> common = {clip + "/input.mp4", clip + "/gyro.csv", "--setup", small_setup(),
                                             "--out", out};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--exposure-ms", "8"});
    program_result plain = run(calibrate_tool, args);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    json again = json::parse(read_text_file(out));
    EXPECT_EQ(again["gyro_correction"], setup["gyro_correction"]);
    EXPECT_EQ(again["vin_vblank"], setup["vin_vblank"]);
    expect_one_error_line(run(calibrate_tool, common), "eis-calibrate",
                          "no exposure time is recorded with \"" + clip + "/input.mp4\"");
    fs::remove_all(clip);
}

// A nearly still camera: what the clip cannot tell is reported as not
// resolved, with the reason, and what it gives lies within three standard
// errors of the truth; the set-up keeps the nominal value of the rest.
TEST(eis_calibrate, a_nearly_still_clip_resolves_nothing_it_cannot_tell)
{
    json truth = {{"gyro_correction", {{"offset_ms", 6.0}, {"rotation_deg", {0.5, 0.2, -0.4}}, {"scale", 1.02}}},
                  {"readout_ms", 22.0},
                  {"focal_length_px", 530.0}};
    std::string clip = render("nearly_still", scaled_trace(gyro_dir + "/hero6.csv", "small_hero6.csv", 0.2),
                              truth, 3.0);
    program_result r;
    json setup = calibrate(clip, r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json &values = setup["calibration"]["values"];
    int unresolved = 0;
    for (const auto &[name, e] : values.items()) {
        if (!e["resolved"].get<bool>()) {
            ++unresolved;
            EXPECT_FALSE(e["why"].get<std::string>().empty()) << name;
            EXPECT_FALSE(e.contains("value")) << name;
            continue;
        }
        EXPECT_LE(std::fabs(e["value"].get<double>() - e["truth"].get<double>()), 3.0 * e["sigma"].get<double>())
            << name << ": " << e.dump();
    }
    EXPECT_GE(unresolved, 1) << r.out;
    EXPECT_NE(r.out.find("not resolved"), std::string::npos) << r.out;
    if (!values["focal length_px"]["resolved"].get<bool>()) {
        EXPECT_DOUBLE_EQ(setup["vin_cell"]["x"].get<double>(), 2.0);
    }
    fs::remove_all(clip);
}

std::string still_trace(const std::string &name, double seconds)
{
    std::ostringstream csv;
    csv << "time_s,gx,gy,gz\n";
    for (int i = 0; i <= static_cast<int>(seconds * 1000); ++i)
        csv << i / 1000.0 << ",0,0,0\n";
    return write_scratch("calibrate_cli", name, csv.str());
}

TEST(eis_calibrate, bad_input_is_one_line_and_status_1)
{
    std::string still = render("still", still_trace("still.csv", 1.5), json::object(), 1.0);
    std::string moving = render("moving", gyro_dir + "/hero5.csv", json::object(), 1.0);
    std::string bad_frames = scratch("bad_frames");
    fs::create_directories(bad_frames);
    for (int k = 0; k < 12; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", k);
        fs::copy_file(moving + "/input" + name, bad_frames + name, fs::copy_options::overwrite_existing);
    }
    write_scratch("calibrate_cli", "bad_frames/frame_00012.png", "not a picture");
    // A trace of other motion: a slow swing about one axis.
    std::ostringstream swing;
    swing << "time_s,gx,gy,gz\n";
    for (int i = 0; i <= 1500; ++i)
        swing << i / 1000.0 << ",0," << 0.5 * std::sin(i * 0.004) << ",0\n";
    std::string other = write_scratch("calibrate_cli", "swing.csv", swing.str());
    std::string short_trace = write_scratch("calibrate_cli", "short.csv", "time_s,gx,gy,gz\n0,0,0,0\n0.2,0,0,0\n");

    struct bad {
        std::string clip, trace;
        std::string message;
        std::vector<std::string> more = {};
    };
    for (const bad &b : {
             bad{still, still + "/gyro.csv", "cannot resolve any value: the clip shows no camera motion"},
             bad{moving, short_trace, "too short to calibrate from"},
             // A lab clip's error names the trace its gyro recorded.
             bad{moving, other, "frames and trace do not"},
             bad{moving, other, "(the clip's own trace is \"" + moving + "/gyro.csv\")"},
             bad{bad_frames, moving + "/gyro.csv", "frame_00012.png\": not a PNG picture", {"--exposure-ms", "10"}},
             // Frames without a clip.json: the exposure is not assumed.
             bad{bad_frames, moving + "/gyro.csv", "no exposure time is recorded with \"" + bad_frames + "\""},
             bad{scratch("nothing"), moving + "/gyro.csv", "no such file or folder"},
         }) {
        std::vector<std::string> args = {b.clip, b.trace, "--setup", small_setup(), "--out", scratch("x.json")};
        args.insert(args.end(), b.more.begin(), b.more.end());
        program_result r = run(calibrate_tool, args);
        expect_one_error_line(r, "eis-calibrate", b.message);
    }

    // Refused before the tracking starts, naming what the user gave: an
    // output that cannot be written, and a nominal set-up that already holds
    // what a calibration measures.
    const std::string plain = write_scratch("calibrate_cli", "plain", "x");
    json calibrated = json::parse(read_text_file(small_setup()));
    calibrated["sample_shift"] = 2;
    const std::string calibrated_setup = write_scratch("calibrate_cli", "calibrated.json", calibrated.dump());
    struct early {
        std::vector<std::string> args;
        std::string message;
    };
    for (const early &e : {
             early{{"--setup", small_setup(), "--out", plain + "/x.json"}, "cannot write --out \"" + plain + "/x.json\""},
             early{{"--setup", small_setup(), "--out", scratch("x.json"), "--rates", plain + "/r.csv"},
                   "cannot write --rates \"" + plain + "/r.csv\""},
             early{{"--setup", calibrated_setup, "--out", scratch("x.json")},
                   calibrated_setup + ": key \"sample_shift\" is what eis-calibrate measures"},
         }) {
        std::vector<std::string> args = {moving, moving + "/gyro.csv"};
        args.insert(args.end(), e.args.begin(), e.args.end());
        program_result r = run(calibrate_tool, args);
        expect_one_error_line(r, "eis-calibrate", e.message);
        EXPECT_EQ(r.err.find("tracking"), std::string::npos) << r.err;
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: calibrate_cli_test GYRO_DATA_DIR EIS_RENDER EIS_CALIBRATE\n");
        return 2;
    }
    gyro_dir = argv[1];
    render_tool = argv[2];
    calibrate_tool = argv[3];
    int rc = RUN_ALL_TESTS();
    for (const char *d : {"long", "swapped", "still", "moving", "bad_frames", "encoded", "nearly_still"})
        fs::remove_all(scratch(d));
    return rc;
}
