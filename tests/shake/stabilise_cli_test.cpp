// eis-stabilise run as a user runs it: on a clip eis-render made, it gives
// the library output frames the clip holds; its outputs and its errors.
//
//   stabilise_cli_test [gtest options] GYRO_DATA_DIR EIS_RENDER EIS_STABILISE
#include <gtest/gtest.h>

#include "support/program_run.h"

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

namespace fs = std::filesystem;

// Set by main from the command line before any test runs.
std::string gyro_dir, render_tool, stabilise_tool;

std::string temp_path(const std::string &name)
{
    return scratch_path("stabilise_cli", name);
}

program_result run(const std::string &tool, const std::vector<std::string> &args)
{
    return run_tool({tool}, args, "stabilise_cli");
}

// The pre-main size has to equal the clip's frame size, or the tool refuses the frames. Each call
// writes the same text to the same file, so it can be called for every run.
std::string small_setup()
{
    return write_scratch("stabilise_cli", "setup.json",
                         R"({"vin": {"width": 320, "height": 240}, "premain": {"width": 320, "height": 240},
                             "output": {"width": 320, "height": 240}, "eis_output_width": 256,
                             "eis_output_height": 192, "lens_focal_length": 600})");
}

// One small clip for the whole program: rendered once.
const std::string &clip()
{
    // The path is stored before the render starts, so a failed render is reported once and not
    // tried again; later tests then fail on the missing files. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    static std::string dir;
    if (dir.empty()) {
        dir = temp_path("clip");
        // The tests use three things from this folder: the input frames, the library's output
        // frames and gyro.csv.
        program_result r = run(render_tool, {gyro_dir + "/hero5.csv", "--out", dir, "--setup", small_setup(),
                                             "--frames", "8", "--texture", "--noise", "2"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    return dir;
}

// The name begins with a slash so that it can be appended straight to a folder: 3 gives
// "/frame_00003.png".
std::string frame_name(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.png", k);
    return name;
}

TEST(eis_stabilise, gives_the_clips_library_frames)
{
    // The output named with a trailing slash is read back below as numbered PNG frames, the .mkv
    // name as a video.
    std::string out = temp_path("out") + "/";
    std::string both = temp_path("both.mkv");
    program_result r = run(stabilise_tool, {clip() + "/input", clip() + "/gyro.csv", "--setup", small_setup(),
                                            "--out", out, "--side-by-side", both});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Searching backwards from position 0 can match only at the start, so this checks how the last
    // line begins.
    EXPECT_EQ(last_line(r.err).rfind("eis-stabilise: wrote 8 frames to", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("[##############################] 8/8 frames"), std::string::npos) << r.err;
    for (int k = 0; k < 8; ++k) {
        cv::Mat mine = cv::imread(out + frame_name(k), cv::IMREAD_UNCHANGED);
        cv::Mat lab = cv::imread(clip() + "/library" + frame_name(k), cv::IMREAD_UNCHANGED);
        // imread gives an empty picture when it cannot read a file, and norm throws on pictures of
        // different sizes, so both are ruled out before the comparison.
        ASSERT_FALSE(mine.empty()) << k;
        ASSERT_EQ(mine.size(), lab.size());
        // NORM_INF is the largest difference at any pixel. PNG loses nothing, so 0 demands
        // identical frames.
        EXPECT_EQ(cv::norm(mine, lab, cv::NORM_INF), 0.0) << "frame " << k;
    }
    cv::VideoCapture video(both, cv::CAP_FFMPEG);
    cv::Mat first;
    ASSERT_TRUE(video.read(first));
    // Two pictures 320 wide next to each other make 640 x 240.
    EXPECT_EQ(first.size(), cv::Size(640, 240));
}

// A video file in, lossless video out: the same frames again.
TEST(eis_stabilise, reads_and_writes_video_files)
{
    std::string in = temp_path("in.mkv"), out = temp_path("out.mkv");
    {
        // FFV1 is lossless, so the tool gets the clip's exact grey values, and the last argument
        // says the frames have one channel. The block destroys the writer, which completes the
        // file before the tool opens it.
        cv::VideoWriter w(in, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 30.0, cv::Size(320, 240),
                          false);
        ASSERT_TRUE(w.isOpened());
        for (int k = 0; k < 8; ++k)
            w.write(cv::imread(clip() + "/input" + frame_name(k), cv::IMREAD_GRAYSCALE));
    }
    program_result r =
        run(stabilise_tool, {in, clip() + "/gyro.csv", "--setup", small_setup(), "--out", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    cv::VideoCapture video(out, cv::CAP_FFMPEG);
    cv::Mat frame;
    int n = 0;
    for (; video.read(frame); ++n) {
        // The capture delivers BGR even for a grey video. The way there and back may round, hence
        // the tolerance of one grey level below.
        cv::Mat gray;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        cv::Mat lab = cv::imread(clip() + "/library" + frame_name(n), cv::IMREAD_GRAYSCALE);
        EXPECT_LE(cv::norm(gray, lab, cv::NORM_INF), 1.0) << "frame " << n;
    }
    // Catches missing frames as well as a video that does not open, which would leave the loop
    // without a single comparison.
    EXPECT_EQ(n, 8);
}

TEST(eis_stabilise, bad_input_is_one_line_and_status_1)
{
    std::string bad_dir = temp_path("bad_frames");
    fs::create_directories(bad_dir);
    // Frame 0 is good and frame 1 is plain text, so the tool fails only once it is past the first
    // frame. Overwriting lets the test run again over files left from an earlier run.
    fs::copy_file(clip() + "/input/frame_00000.png", bad_dir + "/frame_00000.png",
                  fs::copy_options::overwrite_existing);
    write_scratch("stabilise_cli", "bad_frames/frame_00001.png", "not a picture");
    // Two samples 10 ms apart cover less than one frame, which lasts about 33 ms at 30 fps.
    std::string short_trace = write_scratch("stabilise_cli", "short.csv", "time_s,gx,gy,gz\n0,0,0,0\n0.01,0,0,0\n");
    struct bad {
        std::vector<std::string> args;
        const char *message;
    };
    std::string out = temp_path("bad_out") + "/";
    // Each case has one thing wrong and is otherwise complete, so its message can come from that
    // fault alone. The third leaves out --setup, which brings in the default 1920x1080 pre-main
    // picture against the clip's 320x240 frames.
    for (const bad &b : {
             bad{{"/nonexistent.mp4", clip() + "/gyro.csv", "--setup", small_setup()}, "no such file or folder"},
             bad{{clip() + "/gyro.csv", clip() + "/gyro.csv", "--setup", small_setup()}, "not a video ffmpeg can decode"},
             bad{{clip() + "/input", clip() + "/gyro.csv"}, "are 320x240, the set-up's pre-main picture is 1920x1080"},
             bad{{clip() + "/input", short_trace, "--setup", small_setup()}, "shorter than one frame"},
             bad{{bad_dir, clip() + "/gyro.csv", "--setup", small_setup()}, "frame_00001.png\": not a PNG picture"},
         }) {
        std::vector<std::string> args = b.args;
        // Added to every case so that none fails for want of an output.
        args.insert(args.end(), {"--out", out});
        program_result r = run(stabilise_tool, args);
        expect_one_error_line(r, "eis-stabilise", b.message);
    }

    // A run that fails after its first frame leaves no video, neither the
    // output nor the side-by-side one, under the names given.
    const std::string half = temp_path("half.mkv"), half_both = temp_path("half_both.mkv");
    program_result r = run(stabilise_tool, {bad_dir, clip() + "/gyro.csv", "--setup", small_setup(), "--out", half,
                                            "--side-by-side", half_both});
    expect_one_error_line(r, "eis-stabilise", "frame_00001.png\": not a PNG picture");
    EXPECT_FALSE(fs::exists(half));
    EXPECT_FALSE(fs::exists(half_both));

    // An output that cannot be written is named before any frame is read.
    const std::string plain = write_scratch("stabilise_cli", "plain", "x");
    // "plain" is an ordinary file, so no path below it can be created. The main output is a usable
    // one, which leaves the side-by-side video as the only cause.
    r = run(stabilise_tool, {clip() + "/input", clip() + "/gyro.csv", "--setup", small_setup(), "--out",
                             out, "--side-by-side", plain + "/both.mkv"});
    expect_one_error_line(r, "eis-stabilise", "cannot write --side-by-side \"" + plain + "/both.mkv\"");
    EXPECT_EQ(r.err.find("stabilising"), std::string::npos) << r.err;
}

} // namespace

int main(int argc, char **argv)
{
    // This call takes the gtest options out of argv, so the count that follows sees just the
    // program name and the three paths.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: stabilise_cli_test GYRO_DATA_DIR EIS_RENDER EIS_STABILISE\n");
        return 2;
    }
    gyro_dir = argv[1];
    render_tool = argv[2];
    stabilise_tool = argv[3];
    int rc = RUN_ALL_TESTS();
    // The clip is shared by the tests, so it can go only after all of them have run. If no test
    // rendered it, removing the absent folder does nothing.
    fs::remove_all(temp_path("clip"));
    return rc;
}
