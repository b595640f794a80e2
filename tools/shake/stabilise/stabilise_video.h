// eis-stabilise's work: recorded footage and its gyro trace through the
// library, each delivered warp applied with the warper model, the result
// written as video or PNG frames.
#pragma once

#include <string>
#include <vector>

namespace shake {

struct stabilise_options {
    std::string video_path; // a video file or a PNG folder
    std::string trace_path;
    std::vector<std::string> setup_paths; // applied in order: --setup, then --calibration
    std::string out_path;
    std::string side_by_side_path; // empty: none
    std::string warps_path;        // empty: the warps are not kept
    double exposure_ms = 10.0;
    int threads = 0;
};

struct stabilise_summary {
    int frames = 0;
    int full_warps = 0;
    double seconds = 0.0;
    std::string note; // what the user should know (a frame rate that differs, a trace that ends early)
};

// Throws tool_error with one line for bad input.
stabilise_summary stabilise_video(const stabilise_options &options, const char *program);

} // namespace shake
