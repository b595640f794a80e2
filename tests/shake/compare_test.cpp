// eis-compare's parts: the peers' ffmpeg argument vectors and the measured
// reasons given where a peer beats the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "comparison.h"
#include "peer_commands.h"

namespace {

// Input shared by the command tests. It builds the same values on each call, so a test can call it
// again for the expected path instead of keeping a copy.
shake::peer_input clip_input()
{
    shake::peer_input in;
    // The space and the shell characters make quoting, escaping or splitting of the path show up,
    // since the argument after -i is compared with this exact text.
    in.frame_pattern = "/clips/with space;$(rm -rf x)/input/frame_%05d.png";
    in.fps = 30;
    in.width = 1920;
    in.height = 1080;
    in.crop_ratio = 0.8;
    return in;
}

// Looks at the first occurrence of the flag only. A missing flag and a flag that ends the vector
// both give an empty string, so a comparison with real text fails there instead of reading past
// the end.
std::string after(const std::vector<std::string> &argv, const std::string &flag)
{
    auto it = std::find(argv.begin(), argv.end(), flag);
    return it == argv.end() || it + 1 == argv.end() ? std::string() : *(it + 1);
}

TEST(PeerCommands, FixedVectorsWithTheDocumentedSettings)
{
    const std::vector<shake::peer_plan> plans = shake::peer_plans(clip_input());
    std::vector<std::string> names;
    for (const shake::peer_plan &p : plans)
        names.push_back(p.name);
    // The order matters as well as the names: the checks below and the zoom test reach the plans
    // by index, 0 to 3, and the assert stops the test before an index could run out of range.
    ASSERT_EQ(names, (std::vector<std::string>{"vidstab", "vidstab_zoom", "deshake", "deshake_zoom"}));

    for (const shake::peer_plan &p : plans)
        for (const shake::peer_command &c : p.commands) {
            SCOPED_TRACE(c.label);
            // The path is one argument, however it is spelt: no shell sees it.
            EXPECT_EQ(after(c.argv, "-i"), clip_input().frame_pattern);
            EXPECT_EQ(after(c.argv, "-framerate"), "30.000000");
            // rfind with position 0 can match only at the very start, so this is a prefix test:
            // the pixel format conversion has to come before every other filter.
            EXPECT_EQ(after(c.argv, "-vf").rfind("format=yuv420p,", 0), 0u) << "vidstab rejects packed RGB";
            if (c.encodes) {
                EXPECT_EQ(c.argv.back(), p.output);
            }
        }
    // Command 0 of the first plan is the detection pass, which writes its result to vidstab.trf;
    // command 1 is the pass that zooms and sharpens.
    const std::string detect = after(plans[0].commands[0].argv, "-vf");
    EXPECT_NE(detect.find("vidstabdetect=shakiness=10:accuracy=15:result=vidstab.trf"), std::string::npos);
    EXPECT_NE(after(plans[0].commands[1].argv, "-vf").find("optzoom=1,unsharp=5:5:0.8:3:3:0.4"),
              std::string::npos);
    EXPECT_EQ(plans[1].commands.size(), 1u) << "the fixed-zoom run reuses pass 1";
    // The link to the plan whose detection pass is reused is that plan's name, so renaming the
    // first plan means changing this too.
    EXPECT_EQ(plans[1].reuses, "vidstab");
    // Compared whole, not searched, so an extra option or filter on the plain deshake run fails.
    EXPECT_EQ(after(plans[2].commands[0].argv, "-vf"), "format=yuv420p,deshake");
}

// Worked from the crop ratio 0.8 of clip_input: the zoom is 100 * (1 - 0.8) = 20 percent, and the
// crop is 1920 * 0.8 = 1536 by 1080 * 0.8 = 864, both already even.
TEST(PeerCommands, ZoomFixedToTheLibrarysCrop)
{
    // vidstab samples 1 - zoom/100 of the picture.
    EXPECT_NEAR(shake::vidstab_zoom_percent(0.8), 20.0, 1e-12);
    // A crop ratio of 1 keeps the whole picture, so no zoom may be left.
    EXPECT_NEAR(shake::vidstab_zoom_percent(1.0), 0.0, 1e-12);
    const std::vector<shake::peer_plan> plans = shake::peer_plans(clip_input());
    // optzoom=0 turns off the filter's own choice of zoom, leaving the fixed one. The comma at the
    // end of the searched text pins the three decimals and requires another filter after it.
    EXPECT_NE(after(plans[1].commands[0].argv, "-vf").find("optzoom=0:zoom=20.000,"), std::string::npos);
    // Centred crop to even sizes, scaled back to the input's size.
    EXPECT_EQ(after(plans[3].commands[0].argv, "-vf"),
              "format=yuv420p,deshake,crop=1536:864,scale=1920:1080:flags=bicubic");
}

// Sets just the name and the three means or ratios given; everything else in the row keeps its
// default, and a test that needs more sets it afterwards.
shake::method_row row(const std::string &name, double motion, double wobble, double crop)
{
    shake::method_row r;
    r.measured.name = name;
    r.measured.motion_mean_px = motion;
    r.measured.wobble_mean_px = wobble;
    r.measured.crop_ratio = crop;
    return r;
}

TEST(ComparisonNotes, ReasonsOnlyWhereAPeerDoesBetter)
{
    // Against the library's 3 px of motion and 0.2 px of wobble, "worse" loses on both (4 and
    // 0.5), while "cropper" (2) and "lookahead" (2.5) win on motion alone.
    std::vector<shake::method_row> rows = {row("input", 10, 2, 1), row("library", 3, 0.2, 0.8),
                                           row("worse", 4, 0.5, 0.8), row("cropper", 2, 0.5, 0.6),
                                           row("lookahead", 2.5, 0.9, 0.8)};
    rows[4].lookahead_frames = 10;
    shake::library_context lib;
    lib.frames = 30;
    lib.frames_at_margin = 4;
    // The counts add up to the 30 frames. The 2 that are not "full" are what the note reports as
    // having no full warp.
    lib.states = {{"default", 2}, {"full", 28}};

    const std::vector<std::string> notes = shake::comparison_notes(rows, lib);
    // An assert, because notes[0] and notes[1] are read below. The notes follow the order of the
    // rows: cropper, then lookahead.
    ASSERT_EQ(notes.size(), 2u) << "neither the input nor a worse peer gets a note";
    EXPECT_EQ(notes[0].rfind("cropper beats the library on residual motion (2.000 vs 3.000 px):", 0), 0u)
        << notes[0];
    EXPECT_NE(notes[0].find("it crops more (crop ratio 0.600 vs 0.800)"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("at the input's edge in 4 of 30 frames"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("no full warp in 2 of 30 frames (default 2)"), std::string::npos) << notes[0];
    // This peer has the library's own crop ratio, 0.8, so cropping cannot be given as a reason for
    // its win.
    EXPECT_EQ(notes[1].find("crops more"), std::string::npos) << notes[1];
    EXPECT_NE(notes[1].find("with the 10 frames after it"), std::string::npos) << notes[1];
}

TEST(ComparisonNotes, MarginLeftOverIsMeasured)
{
    const std::vector<shake::method_row> rows = {row("library", 3, 0.2, 0.8), row("peer", 2, 0.5, 0.8)};
    shake::library_context lib;
    lib.frames = 30;
    // As the expected text shows, the order is the largest movement across and down, then the room
    // across and down: 32 of 184 and 20 of 76.
    lib.travel = {32, 20, 184, 76};
    const std::vector<std::string> notes = shake::comparison_notes(rows, lib);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("moved at most 32 of 184 px across and 20 of 76 px down"), std::string::npos)
        << notes[0];
}

// What a note credits a win to: distortion only where it differs
// materially, and the library's own correction for another set-up of it.
TEST(ComparisonNotes, CreditsTheMechanismNotASmallDistortionDrop)
{
    // One challenger row and the fragments its note must and must not contain; what names the case
    // in a failure.
    struct note_case {
        const char *what;
        bool other_setup;
        double distortion;
        std::vector<const char *> present, absent;
    };
    // The shares are of the input's turning: 0.1 / 0.4 = 25% and 0.3 / 0.4 = 75%. Against the
    // library's distortion of 0.989, a value of 0.979 (0.010 less) must go unmentioned and 0.900
    // (0.089 less) must be named, so the limit lies between these.
    const note_case cases[] = {
        {"a set-up that corrects more, a little less straight",
         true,
         0.979,
         {"it is the library with another set-up: from the geometry challenger leaves 0.1000 deg/frame "
          "(2.60 px, 25%) of the input's 0.4000 deg/frame turning, the library 0.3000 (7.80 px, 75%): its "
          "set-up corrects more of the turning"},
         {"distorts", "what the set-up's smoothing lets through"}},
        {"a peer a percent less straight",
         false,
         0.979,
         {"the library leaves 0.3000 deg/frame (7.80 px) of the input's 0.4000 deg/frame turning, 75%"},
         {"distorts", "another set-up"}},
        {"a peer that bends the picture",
         false,
         0.900,
         {"it distorts more (distortion 0.900 vs 0.989)"},
         {"another set-up"}},
        {"a set-up that bends the picture",
         true,
         0.900,
         {"it distorts more (distortion 0.900 vs 0.989)", "its set-up corrects more"},
         {}},
    };
    for (const note_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The challenger beats the library on both motion and wobble, yet one note is expected.
        // Equal crop ratios keep cropping out of the reasons.
        std::vector<shake::method_row> rows = {row("input", 10, 2, 1), row("library", 8.7, 0.24, 0.8),
                                               row("challenger", 0.56, 0.2, 0.8)};
        rows[1].measured.distortion = 0.989;
        rows[2].measured.distortion = c.distortion;
        // exact is empty until assigned, so a default exact_motion goes in before its fields are
        // written through the arrow.
        rows[0].exact = shake::exact_motion{};
        rows[0].exact->rotation_mean_deg = 0.4;
        rows[1].exact = shake::exact_motion{};
        rows[1].exact->rotation_mean_deg = 0.3;
        rows[1].exact->rotation_mean_px = 7.8;
        rows[2].library_with_other_setup = c.other_setup;
        // A plain peer keeps exact empty, so its note can state the library's share of the turning
        // but no figure for the peer.
        if (c.other_setup) {
            rows[2].exact = shake::exact_motion{};
            rows[2].exact->rotation_mean_deg = 0.1;
            rows[2].exact->rotation_mean_px = 2.6;
        }
        shake::library_context lib;
        lib.frames = 30;
        const std::vector<std::string> notes = shake::comparison_notes(rows, lib);
        ASSERT_EQ(notes.size(), 1u);
        for (const char *text : c.present)
            EXPECT_NE(notes[0].find(text), std::string::npos) << text << "\n" << notes[0];
        for (const char *text : c.absent)
            EXPECT_EQ(notes[0].find(text), std::string::npos) << text << "\n" << notes[0];
    }
}

// Without its clip's geometry a set-up row still says what it is.
TEST(ComparisonNotes, OtherSetupWithoutGeometryNamesItsSetup)
{
    // There is no input row and no row has exact figures, so the note has to fall back on the
    // settings text.
    std::vector<shake::method_row> rows = {row("library", 3, 0.2, 0.8), row("tuned", 2, 0.2, 0.8)};
    rows[1].library_with_other_setup = true;
    rows[1].settings = "the set-up of /clips/tuned/clip.json";
    const std::vector<std::string> notes = shake::comparison_notes(rows, shake::library_context{});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("it is the library with another set-up (the set-up of /clips/tuned/clip.json)"),
              std::string::npos)
        << notes[0];
}

} // namespace

// The CPU column holds unlike work; the line under the table says which, with
// the warper model's cost beside the library's own figure.
TEST(ComparisonTable, CpuColumnSaysWhatEachFigureCounts)
{
    shake::method_row input = row("input", 10, 2, 1), library = row("library", 3, 0.2, 0.8),
                      peer = row("vidstab", 2, 0.5, 0.8);
    library.cpu_ms_per_frame = 1.25;
    peer.cpu_ms_per_frame = 400;
    // Built before the warper model's cost is set below; the rows are copied into the list, so the
    // later change to library does not reach this text.
    const std::string without_model = shake::cpu_column_note({input, library, peer});
    EXPECT_NE(without_model.find("warp tables only, 1.25 ms per frame"), std::string::npos) << without_model;
    EXPECT_EQ(without_model.find("warper model"), std::string::npos) << without_model;
    EXPECT_NE(without_model.find("peers: ffmpeg filtering whole pictures"), std::string::npos)
        << without_model;

    library.warper_model_ms_per_frame = 27.5;
    // With the model's cost set, the total is 1.25 + 27.5 = 28.75 ms. The peer row is left out so
    // that the peers part must vanish too.
    const std::string with_model = shake::cpu_column_note({input, library});
    EXPECT_NE(with_model.find("warper model costs 27.50 ms more, 28.75 ms in all"), std::string::npos)
        << with_model;
    EXPECT_EQ(with_model.find("peers"), std::string::npos) << with_model;
    // A tuned rendering's figure is the library's tables too.
    shake::method_row tuned = row("tuned", 2, 0.2, 0.8);
    tuned.cpu_ms_per_frame = 1.1;
    tuned.library_with_other_setup = true;
    EXPECT_EQ(shake::cpu_column_note({input, library, tuned}).find("peers"), std::string::npos);

    // With the input row alone there is no work to explain, so the note is empty.
    EXPECT_EQ(shake::cpu_column_note({input}), "");
    std::ostringstream table;
    shake::print_table(table, {input, library, peer}, {});
    EXPECT_NE(table.str().find("\nCPU: unlike work."), std::string::npos) << table.str();
}

// The floor: one entry per crop that appears, naming its rows, and a CSV
// column beside every row that has one (the input and the peers that leave
// the picture have none).
TEST(ComparisonTable, FloorOncePerCropWithItsRows)
{
    shake::method_row input = row("input", 10, 2, 1), library = row("library", 3, 0.2, 0.8),
                      tuned = row("tuned", 2, 0.2, 0.85), zoom = row("vidstab_zoom", 2, 0.5, 0.85),
                      peer = row("vidstab", 2, 0.5, 0.9);
    library.floor_crop = 0.8;
    library.floor_px = 3.25;
    library.true_reach_px = 3.5;
    // Two rows share the crop 0.85 and the same figures, so they must merge into one entry naming
    // both. The peer at 0.9 gets no floor, and the line break ending the expected text shows that
    // nothing follows for it.
    tuned.floor_crop = zoom.floor_crop = 0.85;
    tuned.floor_px = zoom.floor_px = 4.5;
    tuned.true_reach_px = zoom.true_reach_px = 5.125;
    std::ostringstream table;
    shake::print_table(table, {input, library, tuned, zoom, peer}, {});
    EXPECT_NE(table.str().find("mean: at crop 0.800 3.250 px, true reach 3.500 px (library); at crop 0.850 4.500 px, "
                               "true reach 5.125 px (tuned, vidstab_zoom)\n"),
              std::string::npos)
        << table.str();

    std::ostringstream csv;
    shake::write_csv(csv, {input, tuned});
    std::string header, first, second;
    std::istringstream lines(csv.str());
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_NE(header.find(",settings,floor_crop,floor_px,true_reach_px"), std::string::npos) << header;
    // Three empty cells at the end of the line leave just their three separators.
    EXPECT_EQ(first.substr(first.size() - 3), ",,,") << first;
    // Each cell is a comma and six characters, so three take 3 * 7 = 21. The CSV carries four
    // decimals where the table prints three.
    EXPECT_EQ(second.substr(second.size() - 21), ",0.8500,4.5000,5.1250") << second;
}
