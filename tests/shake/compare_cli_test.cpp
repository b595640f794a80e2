// eis-compare run as a user runs it: bad input gives one error line and a
// non-zero exit; without peers it measures a small synthetic clip.
#include <gtest/gtest.h>

#include "support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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

#include "shake_fixture.h"

// Runs the eis-compare program as a child process on small synthetic clips and checks its exit
// status, its error text and the CSV it writes. The tests build clip folders with make_clip, then
// choose the PATH the child sees: an empty folder hides ffmpeg, and a folder holding a shell
// script puts a fake one in front of the system's. Failures go through one shared check for a
// single error line. Successful runs are read back from the CSV by column name and compared with
// the motion and crop that make_clip put into the pictures.
extern char **environ;

namespace {

namespace fs = std::filesystem;

using run_result = program_result;

// Runs eis-compare with args and PATH set to path.
run_result run_compare(const std::vector<std::string> &args, const std::string &path)
{
    // The program is started by its full path, so the PATH under test affects only what
    // eis-compare itself looks up.
    std::vector<std::string> words = {EIS_COMPARE_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // The inherited PATH is dropped, not just preceded by the new one: with two PATH entries,
    // which one counts would depend on who reads the environment. Everything else in the
    // environment is passed on unchanged.
    std::vector<std::string> env = {"PATH=" + path};
    for (char **e = environ; *e; ++e)
        if (std::string(*e).rfind("PATH=", 0) != 0)
            env.push_back(*e);
    return run_program(words, shake_test::temp_dir("run"), &env);
}

void expect_one_error_line(const run_result &r, int code, const std::string &text)
{
    EXPECT_EQ(r.exit_code, code);
    // This check also covers empty error output. There find gives npos and size() - 1 wraps round
    // to the same value, so the newline check below would pass by itself.
    EXPECT_EQ(r.err.rfind("eis-compare: error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
}

// Tied to the numbers written in frames.csv: 160 x 120 is 0.8 of this size and 140 x 105 is 0.7. A
// change here needs those windows, and the zooms and crop ratios expected from them, changed too.
const cv::Size frame_size(200, 150);

// A clip as eis-render lays it out: the input moves, the library's output
// shows the centre 0.8 of it; no clip.json, so no exact figures.
std::string make_clip(const std::string &name)
{
    const std::string dir = shake_test::temp_dir(name);
    // Clears what an earlier run left, including the compare folder the tool writes inside the
    // clip; a stale motion_library.csv there would satisfy the existence check in a later test.
    fs::remove_all(dir);
    const cv::Mat chart = shake_test::make_chart({400, 300});
    const cv::Point2d centre((frame_size.width - 1) / 2.0, (frame_size.height - 1) / 2.0);
    // Maps a frame pixel to a chart point. Over frames 0 to 7 the frame covers chart x from 100 to
    // 313 and y from 68 to 224, so it stays inside the 400 x 300 chart.
    auto input = [&](int k, cv::Point2d p) { return p + cv::Point2d(100 + 2.0 * k, 75 - 1.0 * k); };
    shake_test::write_clip(dir + "/input", chart, frame_size, 8, input);
    shake_test::write_clip(dir + "/library", chart, frame_size, 8,
                           [&](int k, cv::Point2d p) { return input(k, centre + 0.8 * (p - centre)); });
    // Written after the pictures because opening a file does not create its folder, and the folder
    // was removed above. The window's corner follows from the 0.8 crop: 99.5 - 0.8 * 99.5 = 19.9
    // and 74.5 - 0.8 * 74.5 = 14.9, rounded to 20 and 15.
    std::ofstream csv(dir + "/frames.csv");
    csv << "frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n";
    for (int k = 0; k < 8; ++k)
        csv << k << ',' << k / 30.0 << ",20,15,160,120,full,500\n";
    return dir;
}

std::string empty_bin_dir()
{
    const std::string dir = shake_test::temp_dir("no_ffmpeg_bin");
    fs::create_directories(dir);
    return dir;
}

TEST(CompareCli, BadInputGivesOneErrorLine)
{
    const std::string clip = make_clip("bad_input_clip");
    const std::string bad_csv = make_clip("bad_csv_clip");
    std::ofstream(bad_csv + "/frames.csv")
        << "frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n"
           "0,0,1,2\n";
    const std::string no_library = make_clip("no_library_clip");
    fs::remove_all(no_library + "/library");

    struct case_t {
        const char *name;
        std::vector<std::string> args;
        std::string path;
        int code;
        std::string text;
    };
    const std::string system_path = "/usr/bin:/bin";
    for (const case_t &c : {
             // Status 2 is expected only when the clip argument is absent; the other cases expect
             // 1. Cases about the clip's contents or the --method options pass --no-peers, so they
             // give the same result whether or not ffmpeg is installed. The name "tune" is a
             // prefix of "tuned", which shows that a row must be named in full.
             case_t{"missing clip",
                    {"/nonexistent/clip"},
                    system_path,
                    1,
                    "no clip directory /nonexistent/clip"},
             case_t{"ffmpeg missing", {clip}, empty_bin_dir(), 1, "ffmpeg not found on PATH"},
             case_t{"bad frames.csv",
                    {bad_csv, "--no-peers"},
                    system_path,
                    1,
                    "frames.csv line 2: expected 8 fields"},
             case_t{"no library output", {no_library, "--no-peers"}, system_path, 1, "/library"},
             case_t{"no arguments", {}, system_path, 2, "clip is required"},
             case_t{"method without a clip", {clip, "--no-peers", "--method", "tuned"}, system_path, 1,
                    "--method wants NAME=CLIP, got tuned"},
             case_t{"peers' crop of no row", {clip, "--no-peers", "--method", "tuned=" + clip, "--peers-crop-of", "tune"},
                    system_path, 1, "--peers-crop-of tune: no --method row of that name"},
             case_t{"method named like a row", {clip, "--no-peers", "--method", "library=" + clip}, system_path,
                    1, "--method library: that name is taken"},
         }) {
        SCOPED_TRACE(c.name);
        expect_one_error_line(run_compare(c.args, c.path), c.code, c.text);
    }
}

TEST(CompareCli, FailingPeerNamesTheStepAndItsReason)
{
    const std::string bin = shake_test::temp_dir("fake_ffmpeg_bin");
    fs::create_directories(bin);
    {
        // The inner block closes the script before it is run; an open stream could leave it
        // unwritten or make the system refuse to execute it.
        std::ofstream script(bin + "/ffmpeg");
        script << "#!/bin/sh\necho \"No such filter: 'vidstabdetect'\" >&2\nexit 3\n";
    }
    // Without the execute bit the PATH search would pass over this script and could find a real
    // ffmpeg further along.
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    expect_one_error_line(
        run_compare({make_clip("failing_peer_clip")}, bin + ":/usr/bin:/bin"), 1,
        "ffmpeg (decoding alone) failed with exit status 3: No such filter: 'vidstabdetect'");
}

// --peers-crop-of: the zoomed peers take the crop of that --method clip
// (0.7 here, its windows' size) instead of the library's 0.8. The fake
// ffmpeg fails where vidstab_zoom runs and says the zoom it was given.
TEST(CompareCli, PeersTakeTheCropOfTheNamedMethod)
{
    const std::string bin = shake_test::temp_dir("zoom_ffmpeg_bin");
    fs::create_directories(bin);
    {
        std::ofstream script(bin + "/ffmpeg");
        // Calls that do not mention vidstab_zoom.mkv exit with 0, so the run gets past the earlier
        // steps. grep comes from the system folders kept at the end of PATH.
        script << "#!/bin/sh\ncase \"$*\" in *vidstab_zoom.mkv*) echo \"$*\" | grep -o 'zoom=[0-9.]*' >&2; "
                  "exit 3;; esac\nexit 0\n";
    }
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    const std::string clip = make_clip("peers_crop_clip");
    const std::string other = make_clip("peers_crop_other");
    std::ofstream csv(other + "/frames.csv");
    csv << "frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n";
    for (int k = 0; k < 8; ++k)
        csv << k << ',' << k / 30.0 << ",30,22,140,105,full,500\n";
    // Flushes the rows before the child process reads them; the stream would otherwise stay open
    // until the test ends.
    csv.close();
    const std::string path = bin + ":/usr/bin:/bin";
    // The zoom is the percentage cut away, 100 * (1 - crop): 140 / 200 = 0.7 gives 30. The second
    // run leaves out --peers-crop-of and falls back to the library's 160 / 200 = 0.8, which gives
    // 20.
    expect_one_error_line(run_compare({clip, "--method", "tuned=" + other, "--peers-crop-of", "tuned"}, path), 1,
                          "ffmpeg (vidstab_zoom pass 2) failed with exit status 3: zoom=30.000");
    expect_one_error_line(run_compare({clip, "--method", "tuned=" + other}, path), 1,
                          "ffmpeg (vidstab_zoom pass 2) failed with exit status 3: zoom=20.000");
}

// Empty fields in the middle are kept, but one after a trailing comma is dropped: "a,,b" gives
// three fields and "a,b," gives two. Callers therefore check the size before indexing.
std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string v;
    while (std::getline(s, v, ','))
        f.push_back(v);
    return f;
}

TEST(CompareCli, WithoutPeersMeasuresInputAndLibrary)
{
    const std::string clip = make_clip("no_peers_clip");
    const std::string csv = shake_test::temp_dir("no_peers.csv");
    // The empty PATH shows that --no-peers works without ffmpeg being found.
    const run_result r = run_compare({clip, "--no-peers", "--csv", csv}, empty_bin_dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("by residual motion: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: no exact figures"), std::string::npos) << "the clip has no clip.json";
    EXPECT_EQ(r.err.find("ffmpeg"), std::string::npos) << "no peer ran, so no peer time: " << r.err;

    std::istringstream lines(read_text_file(csv));
    std::string header, extra;
    std::getline(lines, header);
    const std::vector<std::string> columns = fields(header);
    auto column = [&](const char *name) {
        // A name that is not in the header gives columns.size(), which is out of range for a row
        // as long as the header. The size assertion then stops the test before such an index is
        // used.
        return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    for (const char *method : {"input", "library"}) {
        SCOPED_TRACE(method);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        const std::vector<std::string> f = fields(line);
        ASSERT_GT(f.size(), column("crop_ratio"));
        EXPECT_EQ(f[0], method);
        EXPECT_EQ(f[column("frames")], "8");
        // Both rows expect hypot(2, 1), about 2.236. On the library's own pictures the motion is
        // about 2.795 px, and dividing by the scale of 1.25 brings it back.
        EXPECT_EQ(f[column("pairs_failed")], "0");
        // The input moves (2, -1) px a frame; the library shows it 1.25
        // times larger, which the input-pixel figures take out again.
        EXPECT_NEAR(std::stod(f[column("motion_mean_px")]), std::hypot(2.0, 1.0), 0.03);
        const bool library = f[0] == "library";
        EXPECT_NEAR(std::stod(f[column("px_scale")]), library ? 1.25 : 1.0, 0.01);
        EXPECT_NEAR(std::stod(f[column("crop_ratio")]), library ? 0.8 : 1.0, 0.01);
    }
    EXPECT_FALSE(std::getline(lines, extra)) << "no peers, no further rows";
    EXPECT_TRUE(fs::exists(clip + "/compare/motion_library.csv"));
}

// A second rendering of the same input (here the same clip again) is one
// more row; a steady pan is its own smooth path, so nothing is left of it
// once the path is taken out.
TEST(CompareCli, MethodAddsTheOtherClipsLibraryOutputAsARow)
{
    const std::string clip = make_clip("method_clip");
    const std::string other = make_clip("method_other_clip");
    const std::string csv = shake_test::temp_dir("method.csv");
    const run_result r =
        run_compare({clip, "--no-peers", "--csv", csv, "--method", "again=" + other}, empty_bin_dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("smooth path out"), std::string::npos) << r.out;
    std::istringstream lines(read_text_file(csv));
    std::string header, line;
    std::getline(lines, header);
    const std::vector<std::string> columns = fields(header);
    auto column = [&](const char *name) {
        return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    std::vector<std::string> methods;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        ASSERT_GT(f.size(), column("jitter_p95_px"));
        methods.push_back(f[0]);
        EXPECT_NEAR(std::stod(f[column("motion_mean_px")]), std::hypot(2.0, 1.0), 0.03) << f[0];
        EXPECT_LT(std::stod(f[column("jitter_mean_px")]), 0.05) << f[0];
    }
    // Order matters here: the input and library rows come first, and the --method row follows
    // under the name given before the equals sign.
    EXPECT_EQ(methods, (std::vector<std::string>{"input", "library", "again"}));
}

} // namespace
