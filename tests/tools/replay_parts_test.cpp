// The parts of eis-replay that need no channel: reading traces, the set-up
// overrides, framing and resampling, the warp reports and the table dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_builder.h"
#include "tool_error.h"
#include "setup_file.h"
#include "table_dump.h"
#include "trace_csv.h"
#include "report_lines.h"
#include "support/tool_error_of.h"

namespace {

// Feeds the text to the reader under the name t.csv, which is why the expected messages below
// start with that name.
gyro_trace parse(const std::string &text)
{
    std::istringstream in(text);
    return read_trace(in, "t.csv");
}

// ---- trace CSV

TEST(TraceCsv, ReadsSamplesAcrossLineEndingsAndBlankLines)
{
    // One input mixes the accepted forms: CRLF and bare LF endings, a blank line between samples,
    // spaces around a field, an explicit plus sign and an exponent. The blank line must not become
    // a sample, so the size is 2.
    gyro_trace t = parse("time_s,gx,gy,gz\r\n0,1,-2,3e-1\r\n\r\n0.5, +4 ,5,6\n");
    ASSERT_EQ(t.time_s.size(), 2u);
    EXPECT_EQ(t.time_s[1], 0.5);
    EXPECT_EQ(t.gx[1], 4.0);
    EXPECT_EQ(t.gy[0], -2.0);
    EXPECT_EQ(t.gz[0], 0.3);
}

TEST(TraceCsv, BadInputNamesTheLineAndQuotesIt)
{
    struct bad_case {
        const char *text;
        const char *expected; // substring of the message
    };
    const bad_case cases[] = {
        {"", "t.csv: empty file"},
        {"time,gx,gy,gz\n0,0,0,0\n", "t.csv:1: expected the header \"time_s,gx,gy,gz\": \"time,gx,gy,gz\""},
        {"time_s,gx,gy,gz\n0,0,0,0\n0.1,0,0\n", "t.csv:3: expected 4 fields time_s,gx,gy,gz: \"0.1,0,0\""},
        {"time_s,gx,gy,gz\n0,0,0,0\n0.1,0,0,0,0\n", "t.csv:3: expected 4 fields"},
        {"time_s,gx,gy,gz\n0,0,0,0\n\n0.1,0,abc,0\n",
         "t.csv:4: field 3 is not a finite number: \"0.1,0,abc,0\""},
        {"time_s,gx,gy,gz\n0,0,0,0\n0.1,0,1.5x,0\n", "t.csv:3: field 3 is not a finite number"},
        {"time_s,gx,gy,gz\n0,0,0,0\n0.1,,0,0\n", "t.csv:3: field 2 is not a finite number"},
        {"time_s,gx,gy,gz\n0,0,0,0\n0.1,nan,0,0\n", "t.csv:3: field 2 is not a finite number"},
        {"time_s,gx,gy,gz\n0.1,0,0,0\n0.1,0,0,0\n", "t.csv:3: time_s does not increase"},
        {"time_s,gx,gy,gz\n0,0,0,0\n", "t.csv: fewer than two samples"},
    };
    for (const bad_case &c : cases) {
        // error_of hands back the text of the error thrown. If an input were accepted, the result
        // would not contain the expected substring and the case would fail.
        std::string message = error_of([&] { parse(c.text); });
        EXPECT_NE(message.find(c.expected), std::string::npos)
            << "input " << c.text << "\nmessage " << message;
        // The offending line is quoted without its line ending, so the message stays one line
        // long.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(TraceCsv, ControlCharactersInAQuotedLineStayOnOneLine)
{
    // The hex escape ends at the bracket, which is no hex digit, so the field starts with the
    // single byte 0x1B. That byte is shown as a question mark, while the printable characters
    // after it are kept.
    std::string message = error_of([] { parse("time_s,gx,gy,gz\n0,0,0,0\n1,\x1b[2J,0,0\n"); });
    EXPECT_NE(message.find("\"1,?[2J,0,0\""), std::string::npos) << message;
}

TEST(TraceCsv, MissingFileIsNamed)
{
    std::string message = error_of([] { read_trace_file("/nonexistent/trace.csv"); });
    EXPECT_EQ(message, "cannot open trace \"/nonexistent/trace.csv\": No such file or directory");
}

// ---- set-up overrides

TEST(SetupOverrides, NestedKeysChangeOnlyTheFieldsGiven)
{
    const eis_setup_info s = parse_setup_text(R"({"vin": {"height": 720}, "gyro_sample_rate": 400, "vin_cell": {"x": 1.5},
                         "gyro_shift": {"gyro_z": -12}, "opt_center": {"y": 2.5}, "filter_flags": 65535,
                         "sensor_type": 2, "vin_frame_rate": 25})",
                                              "s.json")
                                 .record;
    // The overrides are laid over the defaults, so the expected record starts from the same
    // defaults and changes only the keys named in the JSON.
    eis_setup_info expected = default_setup();
    expected.vin.height = 720;
    expected.gyro_sample_rate = 400;
    expected.vin_cell.x = 1.5;
    expected.gyro_shift.gyro_z = -12;
    expected.opt_center.y = 2.5f;
    expected.filter_flags = 65535;
    expected.sensor_type = 2;
    expected.vin_frame_rate = 25.0;
    // Comparing the bytes of the whole record also catches a change to a field that the JSON does
    // not name, which a list of field checks would miss.
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
}

TEST(SetupOverrides, ErrorsNameTheKey)
{
    struct bad_case {
        const char *json;
        const char *message;
    };
    // Some cases sit close to an accepted form. A dotted name is how messages spell a nested key,
    // but it is not accepted as a flat key. 3000.0 is refused for an integer field because it is
    // written as a real. 4294967296 is 2^32, which would turn into 0 if cut to 32 bits. 1e39 fits
    // a double but not a float, so it gets the range message, while 1e999 overflows even a double
    // and is reported as invalid JSON.
    const bad_case cases[] = {
        {R"({"vin": {"widht": 1}})", "s.json: unknown key \"vin.widht\""},
        {R"({"gyro_rate": 1})", "s.json: unknown key \"gyro_rate\""},
        {"{\"gyro\\nrate\": 1}", "s.json: unknown key \"gyro?rate\""}, // a key's control characters
        {R"({"vin.width": 1})", "s.json: unknown key \"vin.width\""},
        {R"({"gyro_sample_rate": "fast"})",
         "s.json: key \"gyro_sample_rate\" must be an integer (-2147483648 to 2147483647), got \"fast\""},
        {R"({"lens_focal_length": 3000.0})", "s.json: key \"lens_focal_length\" must be an integer"},
        {R"({"sensor_type": 256})", "s.json: key \"sensor_type\" is out of range (0 to 255), got 256"},
        {R"({"gyro_shift": {"gyro_x": -32769}})", "s.json: key \"gyro_shift.gyro_x\" is out of range"},
        {R"({"filter_flags": -1})", "s.json: key \"filter_flags\" is out of range (0 to 65535)"},
        {R"({"lens_mode": 4294967296})", "s.json: key \"lens_mode\" is out of range"},
        {R"({"gyro_lsb": true})", "s.json: key \"gyro_lsb\" must be a number, got true"},
        {R"({"lens_fov": 1e39})", "s.json: key \"lens_fov\" is out of range for a float"},
        {R"({"vin": 1920})", "s.json: key \"vin\" names a record and must be an object"},
        {R"({"hor_table": 0})", "s.json: key \"hor_table\" is a pointer or callback field and cannot be set"},
        {R"({"eis_get_stat_mc": null})", "s.json: key \"eis_get_stat_mc\" is a pointer or callback field"},
        {R"({"reserved3": [0]})", "s.json: key \"reserved3\" is reserved and cannot be set"},
        {R"({"gyro_shift": {"reserved": 0}})", "s.json: key \"gyro_shift.reserved\" is reserved"},
        {R"([1, 2])", "s.json: the set-up must be a JSON object"},
        {"{\"vin\": {\n\"width\": }}", "s.json: not valid JSON: "},
        {R"({"vin_vblank": 1e999})", "s.json: not valid JSON: "},
    };
    for (const bad_case &c : cases) {
        std::string message = error_of([&] { parse_setup_text(c.json, "s.json"); });
        // rfind with position 0 matches only at the start, so the table may give just the
        // beginning of a long message, but the file name and key must come first.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.json << "\nmessage " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(SetupOverrides, IntegerAcceptedForARealField)
{
    // The conversion goes one way only: an integer is taken for a real field, while a real such as
    // 3000.0 is refused for an integer field.
    const eis_setup_info s = parse_setup_text(R"({"vin_vblank": 4, "pitch_smooth_gain": 1})", "s.json").record;
    EXPECT_EQ(s.vin_vblank, 4.0);
    EXPECT_EQ(s.pitch_smooth_gain, 1.0f);
}

// ---- framing and resampling

TEST(FrameBuilder, RatesBecomeRoundedClampedCounts)
{
    struct count_case {
        double deg_s;
        double lsb;
        int16_t counts;
    };
    // Counts are deg/s times lsb. 1.0 gives 16.4, rounded to 16. 2000 gives 32800, beyond int16_t,
    // so it is held at 32767, and the negative rate at -32768. Without the clamp these would wrap
    // to the opposite sign.
    const count_case cases[] = {
        {1.0, 16.4, 16},         {-1.0, 16.4, -16},     {0.5 / 16.4, 16.4, 1}, // half rounds away from zero
        {-0.5 / 16.4, 16.4, -1}, {2000.0, 16.4, 32767}, {-2000.0, 16.4, -32768}, {100.0, 131.0, 13100},
    };
    // rate_to_counts takes rad/s, so the table's deg/s are converted first.
    const double rad_per_deg = 3.14159265358979323846 / 180.0;
    for (const count_case &c : cases)
        EXPECT_EQ(rate_to_counts(c.deg_s * rad_per_deg, c.lsb), c.counts)
            << c.deg_s << " deg/s, lsb " << c.lsb;
}

// A trace whose gx in deg/s equals its time in ms: counts show where each
// sample was taken (lsb 1 makes one count one degree per second).
gyro_trace time_ramp(double seconds, double step_s)
{
    gyro_trace t;
    const double rad_per_deg = 3.14159265358979323846 / 180.0;
    // Each time is k * step_s rather than a running sum, so rounding errors do not build up. The
    // 1e-12 slack keeps the final sample when the product lands a hair above seconds; losing it
    // would shorten the trace and could cost a whole frame.
    for (int k = 0; k * step_s <= seconds + 1e-12; ++k) {
        double time = k * step_s;
        t.time_s.push_back(time);
        t.gx.push_back(time * 1000.0 * rad_per_deg);
        // gy mirrors gx, so a mix-up of axes or signs shows in the counts.
        t.gy.push_back(-time * 1000.0 * rad_per_deg);
        t.gz.push_back(0.0);
    }
    return t;
}

TEST(FrameBuilder, SamplesFallIntoHalfOpenFrameIntervals)
{
    // 1000 Hz at 30 fps: frame n holds the samples k with n/30 <= k/1000 < (n+1)/30.
    gyro_trace trace = time_ramp(0.5, 0.0025); // 400 Hz, as the recorded traces
    // The plan lists lsb, gyro sample rate in Hz, frames per second and the limit on replayed
    // frames, where 0 means no limit.
    replay_frames f = build_frames(trace, {1.0, 1000, 30.0, 0});
    ASSERT_EQ(f.replayed, 15u); // 0.5 s is exactly 15 frames
    // One frame more than the replayed count is built: the flush frame that follows the last
    // replayed one.
    ASSERT_EQ(f.frames.size(), 16u);
    uint32_t next = 0;
    for (size_t n = 0; n < f.frames.size(); ++n) {
        ASSERT_FALSE(f.frames[n].empty());
        for (const eis_gyro_sample &s : f.frames[n]) {
            // The counter runs on across frame borders, so a sample that is dropped or placed in
            // two frames breaks the sequence.
            EXPECT_EQ(s.counter, next++);
            // Integer form of the interval rule: sample 33 gives 990 / 1000 = 0 and sample 34
            // gives 1020 / 1000 = 1, so frame 1 opens with sample 34.
            EXPECT_EQ(s.counter * 30 / 1000, n) << "sample " << s.counter;
        }
    }
    // Frame 3 starts exactly at 100 ms: sample 100 opens it.
    EXPECT_EQ(f.frames[3].front().counter, 100u);
    EXPECT_EQ(f.frames[2].back().counter, 99u);
    // Frame 0 holds samples 0 to 33, which is 34 of them; frame 1 holds 34 to 66, only 33.
    EXPECT_EQ(f.most_samples, 34u);
}

TEST(FrameBuilder, InterpolatesBetweenTraceSamplesAndHoldsTheLastOne)
{
    gyro_trace trace = time_ramp(0.1, 0.01); // 100 Hz samples, resampled to 1 kHz
    // At 20 fps a frame lasts 50 ms, so the 100 ms trace gives two whole frames.
    replay_frames f = build_frames(trace, {1.0, 1000, 20.0, 0});
    ASSERT_EQ(f.replayed, 2u);
    for (size_t n = 0; n < f.replayed; ++n)
        for (const eis_gyro_sample &s : f.frames[n]) {
            // Sample k is taken at k ms, where the ramp reads k. Sample 37 lies between the trace
            // samples at 30 and 40 ms, so only linear interpolation gives 37.
            EXPECT_EQ(s.gyro_x, static_cast<int16_t>(s.counter)) << "sample " << s.counter;
            EXPECT_EQ(s.gyro_y, -static_cast<int16_t>(s.counter));
        }
    // The flush frame (100 ms to 150 ms) lies beyond the trace: held at 100.
    for (const eis_gyro_sample &s : f.frames[2])
        EXPECT_EQ(s.gyro_x, 100) << "sample " << s.counter;
}

TEST(FrameBuilder, OnlyWholeFramesAreReplayedUpToTheLimit)
{
    struct frames_case {
        double seconds;
        double fps;
        uint32_t limit;
        uint32_t replayed;
    };
    // 0.199 s at 30 fps is 5.97 frames and 29.97 fps for 1 s is 29.97, so both are cut down to
    // whole frames. A limit of 7 cuts 30 frames to 7, while a limit of 100 above the 6 available
    // changes nothing.
    const frames_case cases[] = {
        {0.2, 30.0, 0, 6}, // ends on a frame boundary
        {0.199, 30.0, 0, 5}, {1.0, 29.97, 0, 29}, {1.0, 30.0, 7, 7}, {0.2, 30.0, 100, 6},
    };
    for (const frames_case &c : cases) {
        // Using a twentieth of the length as the step puts the last trace sample at the end of the
        // trace for every case.
        replay_frames f = build_frames(time_ramp(c.seconds, c.seconds / 20), {16.4, 1000, c.fps, c.limit});
        EXPECT_EQ(f.replayed, c.replayed) << c.seconds << " s at " << c.fps << " fps, limit " << c.limit;
        // The flush frame is added after a limited replay as well.
        EXPECT_EQ(f.frames.size(), c.replayed + 1u);
    }
}

TEST(FrameBuilder, UnusablePlansAreRefused)
{
    // This trace is usable by itself, so each refusal below comes from the plan.
    gyro_trace trace = time_ramp(0.5, 0.01);
    struct plan_case {
        frame_plan plan;
        const char *message;
    };
    // 2000 Hz at 30 fps would need about 67 samples in a frame, over the 56 that fit; 1680 / 30 is
    // exactly 56 and is accepted below.
    const plan_case cases[] = {
        {{16.4, 2000, 30.0, 0}, "gyro_sample_rate 2000 Hz at 30 fps puts more than 56 samples in a frame"},
        {{16.4, 1000, 1.0, 0}, "the trace lasts 0.5 s, shorter than one frame at 1 fps"},
        {{0.0, 1000, 30.0, 0}, "gyro_lsb must be a positive number"},
        {{16.4, 0, 30.0, 0}, "gyro_sample_rate must be positive, got 0"},
        {{16.4, 1000, 0.0, 0}, "vin_frame_rate must be a positive number, got 0"},
    };
    for (const plan_case &c : cases) {
        std::string message = error_of([&] { build_frames(trace, c.plan); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
    // 56 samples per frame is still a record's worth.
    EXPECT_EQ(build_frames(trace, {16.4, 1680, 30.0, 0}).most_samples, 56u);

    // A stray stamp a year on would build records for the whole year: refused
    // at once, unless the frames replayed are limited.
    gyro_trace stray = trace;
    // 3.2e7 s at 1000 Hz would be 3.2e10 samples, far above the cap of 33554432. The three rate
    // columns grow by one as well, since all columns must keep the same length.
    stray.time_s.push_back(3.2e7);
    for (std::vector<double> *rate : {&stray.gx, &stray.gy, &stray.gz})
        rate->push_back(0.0);
    EXPECT_NE(error_of([&] { build_frames(stray, {16.4, 1000, 30.0, 0}); })
                  .find("gyro samples, more than a replay holds (33554432); replay fewer frames"),
              std::string::npos);
    // 90 frames at 30 fps need only about 3 s of samples, so the cap has to be judged on the
    // frames actually replayed, not on the trace's length.
    EXPECT_EQ(build_frames(stray, {16.4, 1000, 30.0, 90}).replayed, 90u);
    // Converting a double this large to an integer type is undefined behaviour in C++, so the
    // frame count has to be checked or limited while it is still a double.
    stray.time_s.back() = 1e300; // more frames than any integer holds
    EXPECT_EQ(error_of([&] { build_frames(stray, {16.4, 1000, 30.0, 0}); }),
              "the trace has more frames than a frame tag can count");
    EXPECT_EQ(build_frames(stray, {16.4, 1000, 30.0, 90}).replayed, 90u);
}

// ---- warp reports

TEST(WarpReport, LargestDisplacementReadsOnlyTheGridOfAnEnabledTable)
{
    // The buffer has 64 elements, but a grid of 2 rows by 3 columns uses only indices 0 to 5.
    std::vector<int16_t> table(64, 0);
    table[5] = -32768; // inside a 2 x 3 grid
    table[6] = 32767;  // just outside it
    warp_table_info info{};
    info.enable = 1;
    info.rows = 2;
    info.cols = 3;
    table_report r = report_table(info, table.data(), table.size());
    ASSERT_TRUE(r.max_displacement_px.has_value());
    // Elements are sixteenths of a pixel: 32768 / 16 = 2048. The magnitude of -32768 does not fit
    // int16_t, so it has to be taken in a wider type.
    EXPECT_EQ(*r.max_displacement_px, 2048.0);

    info.enable = 0;
    // A disabled table reports no value at all, which differs from an enabled table with zero
    // displacement.
    EXPECT_FALSE(report_table(info, table.data(), table.size()).max_displacement_px.has_value());
    // A grid larger than the buffer is read only as far as the buffer goes.
    info.enable = 1;
    // 255 x 255 asks for 65025 elements; the count is cut to the 64 the buffer holds.
    info.rows = 255;
    info.cols = 255;
    EXPECT_EQ(table_elements(info, table.size()), 64u);
}

// Builds a report whose horizontal maximum is 1.5 px when that table is enabled. ver_px counts
// only when ver_enable is set; a disabled table carries no maximum.
warp_report sample_report(uint8_t hor_enable, uint8_t ver_enable, uint32_t offset_x, double ver_px)
{
    warp_report r{};
    r.frame = 1;
    r.tag = 1;
    r.offset_x = offset_x;
    r.offset_y = 108;
    r.width = 1536;
    r.height = 864;
    r.hor = {hor_enable, 29, 31, hor_enable ? std::optional<double>(1.5) : std::nullopt};
    r.ver = {ver_enable, 35, 31, ver_enable ? std::optional<double>(ver_px) : std::nullopt};
    return r;
}

TEST(WarpReport, CsvAndJsonLinesCarryTheSameColumns)
{
    // With the vertical table off, one maximum is missing, so the test covers both an empty CSV
    // field and a JSON null.
    warp_report r = sample_report(1, 0, 192, 0.0);
    r.frame = 7;
    r.tag = 9;
    nlohmann::json j = nlohmann::json::parse(format_report(r, output_format::json));
    std::string header = csv_header();
    std::string row = format_report(r, output_format::csv);
    std::vector<std::string> names, values;
    std::stringstream hs(header), rs(row);
    for (std::string s; std::getline(hs, s, ',');)
        names.push_back(s);
    for (std::string s; std::getline(rs, s, ',');)
        values.push_back(s);
    // getline yields no last item after a trailing comma, so an empty final column has to be added
    // by hand or the counts would differ by one.
    if (row.back() == ',')
        values.push_back("");
    ASSERT_EQ(names.size(), values.size()) << row;
    // Equal counts, together with the lookup of each header name below, show that JSON has no
    // column that the CSV lacks.
    ASSERT_EQ(j.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(j.contains(names[i])) << names[i];
        std::string expected = j[names[i]].is_null() ? "" : j[names[i]].dump();
        // The CSV writes pixel values with four decimals, while the JSON dump gives 1.5. The only
        // pixel value present here is the horizontal 1.5, so one fixed text is enough.
        if (names[i].find("_px") != std::string::npos && !j[names[i]].is_null())
            expected = "1.5000";
        EXPECT_EQ(values[i], expected) << names[i];
    }
    EXPECT_EQ(j["frame"], 7);
    EXPECT_EQ(j["tag"], 9);
    EXPECT_TRUE(j["ver_max_px"].is_null());
}

TEST(WarpReport, SummaryCountsFullWarpsDefaultWindowsAndRanges)
{
    replay_summary s;
    // The argument is the frame count, which the summary itself does not track; it comes back as
    // "frames". With no warps added, the ranges and the maximum are null rather than zero.
    nlohmann::json empty = nlohmann::json::parse(s.to_json(3));
    EXPECT_EQ(empty["warps"], 0);
    EXPECT_TRUE(empty["offset_x"].is_null());
    EXPECT_TRUE(empty["max_displacement_px"].is_null());

    // Both tables on counts as a full warp, both off as a default window. The offsets arrive as
    // 192, 150, 200, so each end of the range has to move after the first report.
    s.add(sample_report(1, 1, 192, 3.25));
    s.add(sample_report(0, 0, 150, 0.0));
    s.add(sample_report(1, 0, 200, 0.0)); // one table only: neither kind
    nlohmann::json j = nlohmann::json::parse(s.to_json(3));
    EXPECT_EQ(j["frames"], 3);
    EXPECT_EQ(j["warps"], 3);
    EXPECT_EQ(j["full_warps"], 1);
    EXPECT_EQ(j["default_windows"], 1);
    EXPECT_EQ(j["offset_x"], nlohmann::json::array({150, 200}));
    // A range is a lowest and highest pair even when all values are equal.
    EXPECT_EQ(j["width"], nlohmann::json::array({1536, 1536}));
    // The maximum spans both tables: the vertical 3.25 beats the horizontal 1.5.
    EXPECT_EQ(j["max_displacement_px"], 3.25);
}

// ---- table dump

uint32_t u32_at(const std::vector<uint8_t> &b, size_t at)
{
    // Assembles a little-endian word whatever the host's byte order. The bytes are promoted to
    // int, so the top one is cast to unsigned first; shifting a value of 0x80 or more by 24 would
    // reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(TableDump, HeaderFieldsAndElementsAtTheDocumentedOffsets)
{
    std::string path = testing::TempDir() + "replay_parts_dump.bin";
    warp_descriptor w{};
    w.input_offset_x = 192;
    w.input_offset_y = 108;
    w.input_width = 1536;
    w.input_height = 864;
    w.output_width = 1920;
    w.output_height = 1080;
    w.hor_table_info = {1, 3, 2, 0x45, 0};
    w.ver_table_info = {0, 1, 1, 0x00, 0x6000};
    // The 3 x 2 grid covers the first six elements; the two 99s lie past it and must not reach the
    // file.
    const int16_t hor[8] = {1, -2, 3, -4, 5, -32768, 99, 99};
    const int16_t ver[8] = {0x1234, 99};
    {
        // The inner scope destroys the writer before the file is read back.
        table_dump dump(path);
        dump.write(4, 5, w, hor, ver, 8);
        dump.finish();
    }
    // Binary mode keeps the bytes as written, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the first assertion, so a failing check does not leave the file behind.
    std::remove(path.c_str());
    // 56 header bytes, then six horizontal elements and one vertical at two bytes each, make 70.
    // The vertical element is written although that table is disabled.
    ASSERT_EQ(b.size(), table_dump_header_bytes + 2 * 6 + 2 * 1);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "EWT1");
    const uint32_t words[] = {4, 5, 192, 108, 1536, 864, 1920, 1080};
    // The eight words fill bytes 4 to 35, right after the four-character mark, so the table fields
    // start at byte 36.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(u32_at(b, 4 + 4 * i), words[i]) << "word " << i;
    EXPECT_EQ(b[36], 1);
    EXPECT_EQ(b[37], 3); // cols
    EXPECT_EQ(b[38], 2); // rows
    EXPECT_EQ(b[39], 0x45);
    EXPECT_EQ(b[40], 0);
    // Element counts of the two tables, 3 x 2 and 1 x 1; a reader needs them to find where the
    // vertical elements begin.
    EXPECT_EQ(u32_at(b, 44), 6u);
    EXPECT_EQ(u32_at(b, 48), 1u);
    EXPECT_EQ(u32_at(b, 52), 0u);
    // Elements little-endian: hor[1] = -2 = 0xFFFE, hor[5] = 0x8000, ver[0] = 0x1234.
    EXPECT_EQ(b[56 + 2], 0xFE);
    EXPECT_EQ(b[56 + 3], 0xFF);
    EXPECT_EQ(b[56 + 10], 0x00);
    EXPECT_EQ(b[56 + 11], 0x80);
    // The vertical table follows directly after the six horizontal elements, 12 bytes in, with no
    // padding.
    EXPECT_EQ(b[56 + 12], 0x34);
    EXPECT_EQ(b[56 + 13], 0x12);
}

TEST(TableDump, UnwritablePathIsNamed)
{
    // The path is opened in the constructor, so a bad one is reported before any warp is written.
    std::string message = error_of([] { table_dump d("/nonexistent/dir/d.bin"); });
    EXPECT_EQ(message, "cannot open dump file \"/nonexistent/dir/d.bin\": No such file or directory");
}

} // namespace
