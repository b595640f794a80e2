// The description of a rendered clip (CLIP/clip.json): enough to rebuild the
// camera of its input frames and the exact orientation of every row.
#pragma once

#include <string>

#include "camera_geometry.h"

namespace shake {

struct clip_info {
    std::string trace_path; // absolute path of CLIP/trace.csv: the trace exactly as rendered
    std::string trace_name; // the given trace's file name without the extension
    int frames = 0;         // input frames 0 .. frames - 1, and as many library frames
    double fps = 0.0;
    double exposure_ms = 0.0;
    int sensor_type = 0;
    int main_width = 0, main_height = 0;             // library output pictures
    int eis_output_width = 0, eis_output_height = 0; // the set-up's crop
    camera_geometry camera;                          // input frames (pre-main)
    std::string scene;                               // "chart", "texture" or the scene file given
    // Absolute path of CLIP/gyro.csv: the trace as the gyro recorded it, which
    // differs from trace.csv when the clip was rendered with a truth file.
    std::string gyro_path;
    // The true camera beside the nominal one (camera_truth.h), as JSON text;
    // empty when the clip was rendered without a truth file.
    std::string truth_json;
    // The recorded conditions (eis-render --blur-ms, --texture-contrast,
    // --codec): written only when given.
    double blur_ms = 0.0;          // each row's exposure blur; 0: sharp rows
    double texture_contrast = 1.0; // the scene's contrast, scaled about its mean
    // The input frames as the camera's encoder left them: a video file in the
    // clip folder (its name), its codec ("h264", "h265") and bit rate. Empty:
    // the PNG frames of input/ are the recording.
    std::string video;
    std::string codec;
    double bitrate_mbps = 0.0;
};

// The clip's recorded frames: its video when clip.json names one, else its
// input/ folder of PNG frames. dir need not hold a clip.json.
std::string clip_frames_path(const std::string &dir);

// Writes dir/clip.json.
void write_clip_info(const std::string &dir, const clip_info &info);
// Reads dir/clip.json; throws tool_error naming the file and the key.
clip_info read_clip_info(const std::string &dir);
// The same for the file's text; source names it in messages.
clip_info parse_clip_info(const std::string &text, const std::string &source);

} // namespace shake
