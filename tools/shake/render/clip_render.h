// eis-render's work: renders a clip directory from a gyro trace (the layout
// is in docs/shake-lab.md). Rendering the input frames, applying each warp
// the library delivered for them, and writing the files.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "board_scene.h"
#include "camera_geometry.h"
#include "trace_csv.h"
#include "warp_dump.h"

namespace shake {

struct render_options {
    std::string trace_path;
    std::string out_dir;
    std::string scene_path; // empty: the generated test chart
    std::vector<std::string> setup_paths; // layers over the default set-up, a later one's keys winning
    std::string truth_path; // empty: the camera is as the set-up says (camera_truth.h)
    bool texture = false;   // the textured scene instead of the chart
    board_spec board;       // a checkerboard in front of the scene, when given
    double noise_sigma = 0.0; // sensor noise, grey levels
    uint32_t frames = 0;    // 0: as many as `seconds` gives, or every whole frame of the trace
    double seconds = 0.0;
    bool loop = false; // repeat the trace until it covers the frames asked for
    bool bounce = false; // the same, every other copy played backwards
    double exposure_ms = 10.0;
    int threads = 0; // 0: one per core
    // Recorded conditions (docs/calibration.md, "Recorded footage"): each
    // row's exposure blur, the scene's contrast, the camera's encoder.
    double blur_ms = 0.0;
    double texture_contrast = 1.0;
    std::string codec = "none"; // "h264", "h265": input/ also encoded into a video
    double bitrate_mbps = 0.0;
};

struct render_summary {
    int frames = 0;
    int warps = 0;           // frames with a delivered warp
    int full_warps = 0;      // of which both tables were enabled
    double library_us = 0.0; // library CPU time per frame
    double render_s = 0.0;   // wall time of rendering, warping and writing
};

// The trace played again and again, each copy starting one mean sample
// interval after the last one ends, until it lasts at least `seconds`.
gyro_trace looped_trace(const gyro_trace &trace, double seconds);
// The trace forward, then backward in time with its rates reversed, and so
// on, until it lasts at least `seconds`: the camera swings back where it
// came from, so that a trace that does not end where it starts stays in
// front of the scene instead of becoming a steady pan.
gyro_trace bounced_trace(const gyro_trace &trace, double seconds);

// The file name of frame k in a clip's picture folders: frame_00000.png on.
std::string frame_name(int k);
// Writes a PNG with fast compression; throws tool_error when it cannot.
void write_png(const std::string &path, const cv::Mat &picture);
// Each of `frames` frames' delivered warp (checked against the picture),
// null where none was delivered.
std::vector<const delivered_warp *> warps_by_frame(const std::vector<delivered_warp> &warps, int frames,
                                                   const camera_geometry &camera);

// Throws tool_error with a one-line message for bad input: an unreadable
// trace or scene, a trace too short for the frames asked for, a set-up the
// library rejects, an output directory that cannot be written.
render_summary render_clip(const render_options &options, std::ostream &progress);

} // namespace shake
