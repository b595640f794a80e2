// eis-calibrate's work: from the frames of a clip and its gyro trace, the
// time offset, readout, focal length, gyro axis order and alignment, gyro
// scale and clock drift, each with its standard error, written as a set-up
// file that carries them (docs/calibration.md).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "joint_fit.h"

namespace shake {

struct calibrate_options {
    std::string clip_path;  // shake lab clip folder, PNG folder or video file
    std::string trace_path; // the trace as the gyro recorded it
    std::string setup_path; // empty: the default set-up
    std::string out_path;   // set-up JSON written
    std::string rates_path; // empty: OUT without .json + "_rates.csv"
    double exposure_ms = -1.0; // < 0: the clip's clip.json, required without one
    double max_offset_ms = 100.0;
    int threads = 0;
    bool lens_table = false; // --lens table: fit the lens table and optical centre too (lens_calibration.h)
};

struct calibration {
    nlohmann::json setup;  // what --out receives
    std::string report;    // the text printed on standard output
};

// A shake lab clip folder holds its frames in input/, or as the camera's
// encoder left them in the video its clip.json names, and its description
// in clip.json: the frames of a clip path, and whether it is one.
std::string frames_path(const std::string &clip);
bool has_clip_info(const std::string &clip);

// The rates file written beside the set-up: --rates, or OUT's name + _rates.csv.
std::string rates_path(const calibrate_options &options);

// Throws tool_error with one line for input that cannot be calibrated:
// unreadable frames or trace, a trace too short or not overlapping the
// frames, a clip without motion or texture.
calibration calibrate_clip(const calibrate_options &options, const char *program);

} // namespace shake
