// The one set-up file reader and writer every tool uses: a file with every
// key, the layers of several files, the lens table the tools own, and the
// tools' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "setup_file.h"
#include "tool_error.h"
#include "support/tool_error_of.h"

namespace {

using json = nlohmann::json;

// Every settable field gets a value of its own that every field type holds
// (and that is no field's default), and every block a value that is not its
// default.
json every_key_document()
{
    json doc = json::object();
    int n = 0;
    for (const std::string &key : settable_record_keys())
        put_record_key(doc, key, 2 + n++ % 100);
    gyro_correction c;
    c.offset_ms = 1.25;
    c.axes = {1, -3, 2};
    c.rotation_deg = {0.1, -0.3, 0.05};
    c.scale = 1.01;
    c.drift_ppm = 120;
    put_gyro_correction(doc, c);
    put_sample_shift(doc, -3);
    frame_control_settings fc;
    fc.adaptive_filter = true;
    fc.policy.enabled = true;
    fc.policy.lead = 4;
    put_frame_control(doc, fc);
    put_calibration(doc, {{"residual_rms_px", 0.25}});
    eis_path_setup path{};
    path.mode = EIS_PATH_CONTROLLER;
    path.lookahead_frames = 8;
    path.recentre_frames = 300;
    path.margin_px = 4.5f;
    path.roll_share = 0.25f;
    put_path(doc, path);
    // The count the table sets is the file's own lens_radius_count here.
    doc["lens_radius_table"] = json::array();
    for (int i = 0; i < 200; ++i)
        doc["lens_radius_table"].push_back(i * 3.5);
    return doc;
}

TEST(SetupFile, EveryKeyIsReadAndWrittenBackTheSame)
{
    const json doc = every_key_document();
    for (const std::string &block : setup_block_keys())
        ASSERT_TRUE(doc.contains(block)) << "the fixture misses the block " << block;
    const tool_setup first = parse_setup_text(doc.dump(), "every.json");
    const std::vector<std::string> keys = settable_record_keys();
    const auto width_at = std::find(keys.begin(), keys.end(), "vin.width") - keys.begin();
    EXPECT_EQ(first.record.vin.width, 2 + width_at % 100);
    EXPECT_EQ(first.sample_shift, -3);
    EXPECT_EQ(axes_text(first.correction.axes), "x,-z,y");
    EXPECT_TRUE(first.frame_control.adaptive_filter);
    EXPECT_EQ(first.frame_control.policy.lead, 4);
    EXPECT_EQ(first.calibration["residual_rms_px"], 0.25);
    EXPECT_EQ(first.path.size, sizeof(eis_path_setup));
    EXPECT_EQ(first.path.mode, EIS_PATH_CONTROLLER);
    EXPECT_EQ(first.path.lookahead_frames, 8u);
    EXPECT_EQ(first.path.recentre_frames, 300u);
    EXPECT_EQ(first.path.margin_px, 4.5f);
    EXPECT_EQ(first.path.roll_share, 0.25f);
    ASSERT_NE(first.lens, nullptr);
    EXPECT_EQ(first.record.lens_radius_table, first.lens->radius.data());
    EXPECT_EQ(first.record.heap_addr, static_cast<const void *>(first.lens->heap.data()));

    // What the writer makes of what was read is read the same: the channel
    // set-up is the same whichever tool reads the file.
    const tool_setup again = parse_setup_text(setup_text(first.document), "again.json");
    eis_setup_info a = first.record, b = again.record;
    a.lens_radius_table = b.lens_radius_table = nullptr;
    a.heap_addr = b.heap_addr = nullptr;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(first.lens->radius, again.lens->radius);
    EXPECT_EQ(first.lens->heap.size(), again.lens->heap.size());
    EXPECT_EQ(gyro_correction_json(first.correction), gyro_correction_json(again.correction));
    EXPECT_EQ(frame_control_json(first.frame_control), frame_control_json(again.frame_control));
    EXPECT_EQ(first.calibration, again.calibration);
    EXPECT_EQ(std::memcmp(&first.path, &again.path, sizeof first.path), 0);
    EXPECT_EQ(first.document, again.document);
}

// A tuned path block says 0.35 where the library gets 0.35f, and reads back as that float.
TEST(SetupFile, PathRealsAreWrittenAsTheirShortestDecimals)
{
    json doc = json::object();
    eis_path_setup path{};
    path.mode = EIS_PATH_CONTROLLER;
    path.margin_px = 2.7f;
    path.roll_share = 0.35f;
    put_path(doc, path);
    const std::string text = setup_text(doc);
    EXPECT_NE(text.find("\"margin_px\": 2.7,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"roll_share\": 0.35\n"), std::string::npos) << text;
    const tool_setup back = parse_setup_text(text, "path.json");
    EXPECT_EQ(back.path.margin_px, 2.7f);
    EXPECT_EQ(back.path.roll_share, 0.35f);
}

TEST(SetupFile, LaterLayersReplaceKeysAndWholeBlocks)
{
    tool_setup s = parse_setup_text(R"({"vin": {"width": 1280}, "sample_shift": 2,
        "gyro_correction": {"scale": 1.5, "offset_ms": 3}})",
                                    "camera.json");
    apply_setup_text(R"({"vin": {"height": 720}, "gyro_correction": {"offset_ms": 1}})", "calibration.json",
                     s);
    EXPECT_EQ(s.record.vin.width, 1280);
    EXPECT_EQ(s.record.vin.height, 720);
    EXPECT_EQ(s.sample_shift, 2);
    EXPECT_EQ(s.correction.offset_ms, 1.0);
    EXPECT_EQ(s.correction.scale, 1.0) << "a block replaces as a whole";
    EXPECT_EQ(s.document["vin"], json({{"width", 1280}, {"height", 720}}));
}

TEST(SetupFile, LensTableCoversWhatTheRecordReads)
{
    // The table sets the count unless the file gives one.
    const tool_setup counted = parse_setup_text(
        R"({"lens_mode": 1, "lens_fov": 100, "lens_radius_table": [0, 10, 20, 30]})", "t.json");
    EXPECT_EQ(counted.record.lens_radius_count, 4);
    EXPECT_EQ(counted.lens->heap.size(), 30u + 2 + 4);
    struct bad {
        const char *text, *message;
    };
    for (const bad &b : {
             bad{R"({"lens_radius_table": [0, 1], "lens_radius_count": 3})",
                 "t.json: lens_radius_table holds 2 entries, the set-up reads 3"},
             // A count below 2 reads one entry per half degree of the field of view, and one more.
             bad{R"({"lens_radius_table": [0, 1], "lens_radius_count": 1, "lens_fov": 120})",
                 "t.json: lens_radius_table holds 2 entries, the set-up reads 61"},
             bad{R"({"lens_radius_table": [0, -1]})",
                 "t.json: lens_radius_table's last radius must lie in 0 .. 1e6"},
             bad{R"({"lens_radius_table": []})",
                 "t.json: key \"lens_radius_table\" must be an array of 1 to 65535"},
             bad{R"({"lens_radius_table": [0, "x"]})",
                 "t.json: key \"lens_radius_table\" must hold only finite"},
         })
        EXPECT_EQ(error_of([&] { parse_setup_text(b.text, "t.json"); }).rfind(b.message, 0), 0u) << b.text;
    // A later layer's count is checked against an earlier layer's table.
    tool_setup s = parse_setup_text(R"({"lens_radius_table": [0, 1, 2]})", "a.json");
    EXPECT_EQ(error_of([&] { apply_setup_text(R"({"lens_radius_count": 9})", "b.json", s); }),
              "a.json: lens_radius_table holds 3 entries, the set-up reads 9");
}

TEST(SetupFile, RefusalNamesTheFileAndTheKey)
{
    const tool_setup s = parse_setup_text(R"({"sample_shift": 1})", "s.json");
    EXPECT_EQ(error_of([&] {
                  refuse_setup_keys(s, {"gyro_correction", "sample_shift"}, "s.json", "is not taken");
              }),
              "s.json: key \"sample_shift\" is not taken");
    EXPECT_EQ(error_of([&] { refuse_setup_keys(s, {"gyro_correction"}, "s.json", "is not taken"); }),
              "(no error)");
    EXPECT_EQ(error_of([&] { parse_setup_text(R"({"calibration": 1})", "s.json"); }),
              "s.json: key \"calibration\" must be an object (eis-calibrate's report)");
    EXPECT_EQ(error_of([&] { parse_setup_text(R"({"path": {"mode": -1}})", "s.json"); }),
              "s.json: key \"path.mode\" must be an integer from 0 to 4294967295, got -1");
    EXPECT_EQ(error_of([&] { parse_setup_text(R"({"path": {"look_ahead": 2}})", "s.json"); }),
              "s.json: unknown key \"path.look_ahead\"");
}

TEST(SetupFile, WriterTakesOnlyKeysTheReaderTakes)
{
    json doc = json::object();
    EXPECT_THROW(put_record_key(doc, "hor_table", 0), std::logic_error);
    EXPECT_THROW(put_record_key(doc, "vin.depth", 0), std::logic_error);
    EXPECT_THROW(put_record_key(doc, "reserved3", 0), std::logic_error);
    EXPECT_THROW(put_sample_shift(doc, 128), std::logic_error);
    put_record_key(doc, "vin_cell.y", 1.5);
    EXPECT_EQ(doc, json({{"vin_cell", {{"y", 1.5}}}}));
}

} // namespace
