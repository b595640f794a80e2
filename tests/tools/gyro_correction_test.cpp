// The gyro correction that replay, render and stabilise apply to a trace
// before it forms statistics records, and its set-up file block.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "gyro_correction.h"
#include "tool_error.h"
#include "setup_file.h"
#include "support/tool_error_of.h"

namespace {

using json = nlohmann::json;

// 1 kHz from t = 2 s: gx a ramp in time, gy constant, gz zero.
gyro_trace ramp_trace()
{
    gyro_trace t;
    for (int i = 0; i <= 2000; ++i) {
        double s = 2.0 + i * 1e-3;
        t.time_s.push_back(s);
        t.gx.push_back(s - 2.0);
        t.gy.push_back(0.5);
        t.gz.push_back(0.0);
    }
    return t;
}

TEST(GyroCorrection, OffsetAndDriftMoveTheMotionAgainstTheFirstStamp)
{
    gyro_trace raw = ramp_trace();
    gyro_correction c;
    c.offset_ms = 2.5;
    c.drift_ppm = 1000.0;
    gyro_trace out = apply_gyro_correction(raw, c);
    ASSERT_EQ(out.time_s, raw.time_s);
    // The raw ramp's value u is the motion at camera time 2 + u * 1.001 + 0.0025.
    size_t i = 1500; // camera time 3.5
    double expected = (1.5 - 0.0025) / 1.001;
    EXPECT_NEAR(out.gx[i], expected, 1e-12);
    EXPECT_NEAR(out.gy[i], 0.5, 1e-12);
    // Before the first stamp's image the first rate holds.
    EXPECT_DOUBLE_EQ(out.gx[0], 0.0);
}

TEST(GyroCorrection, AxisOrderThenSmallTurnThenScale)
{
    gyro_trace raw = ramp_trace();
    gyro_correction c;
    c.axes = parse_axes("-y, z, x", "t");
    EXPECT_EQ(axes_text(c.axes), "-y,z,x");
    c.scale = 2.0;
    gyro_trace out = apply_gyro_correction(raw, c);
    EXPECT_DOUBLE_EQ(out.gx[700], -1.0);
    EXPECT_DOUBLE_EQ(out.gy[700], 0.0);
    EXPECT_NEAR(out.gz[700], 1.4, 1e-12);

    // A turn of 90 degrees about z carries x onto y.
    gyro_correction turn;
    turn.rotation_deg = {0.0, 0.0, 90.0};
    out = apply_gyro_correction(raw, turn);
    EXPECT_NEAR(out.gx[700], -0.5, 1e-12);
    EXPECT_NEAR(out.gy[700], 0.7, 1e-12);
}

TEST(GyroCorrection, SetupFileBlockBesideTheRecordsKeys)
{
    json doc = json::parse(R"({"vin_vblank": 5.5, "sample_shift": -3, "calibration": {"note": "x"},
        "gyro_correction": {"offset_ms": 0.4, "axes": "x,-y,z", "rotation_deg": [0.1, 0, 0],
                            "scale": 1.01, "drift_ppm": -20}})");
    const tool_setup e = parse_setup_text(doc.dump(), "s.json");
    EXPECT_DOUBLE_EQ(e.record.vin_vblank, 5.5);
    EXPECT_EQ(e.sample_shift, -3);
    EXPECT_DOUBLE_EQ(e.correction.offset_ms, 0.4);
    EXPECT_EQ(axes_text(e.correction.axes), "x,-y,z");
    EXPECT_DOUBLE_EQ(e.correction.drift_ppm, -20.0);
    // What a calibration writes reads back the same.
    const gyro_correction back = read_gyro_correction(gyro_correction_json(e.correction), "b");
    EXPECT_EQ(gyro_correction_json(back), gyro_correction_json(e.correction));

    struct bad {
        const char *text, *message;
    };
    for (const bad &b : {
             bad{R"({"gyro_correction": {"axes": "x,x,z"}})", "s.json: key \"gyro_correction.axes\" must name x, y and z once each, as \"x,-z,y\""},
             bad{R"({"gyro_correction": {"offset": 1}})", "s.json: unknown key \"gyro_correction.offset\""},
             bad{R"({"gyro_correction": {"scale": "1"}})", "s.json: key \"gyro_correction.scale\" must be a number"},
             bad{R"({"gyro_correction": {"rotation_deg": [1, 2]}})", "s.json: key \"gyro_correction.rotation_deg\" must be an array of three numbers (degrees)"},
             bad{R"({"sample_shift": 200})", "s.json: key \"sample_shift\" must be an integer from -128 to 127"},
         })
        EXPECT_EQ(error_of([&] { parse_setup_text(b.text, "s.json"); }), b.message) << b.text;
}

} // namespace
