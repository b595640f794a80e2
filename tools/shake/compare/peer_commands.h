// The ffmpeg runs of the peers (peer_method.h, one file per family of
// method): each peer is a list of argument vectors run in order in the
// peers' work directory (relative names there keep paths out of filter
// strings). Every chain starts with format=yuv420p (vidstab rejects packed
// RGB). Every peer writes its output losslessly (FFV1 in Matroska) as
// <name>.mkv, so the metrics see the filter's pictures, not a codec's.
#pragma once

#include <string>
#include <vector>

namespace shake {

struct peer_input {
    std::string frame_pattern; // absolute printf pattern of the input PNGs
    double fps = 0;
    int width = 0, height = 0; // input picture
    double crop_ratio = 1;     // the library's linear crop, 0 < r <= 1
    std::string ffmpeg = "ffmpeg";
};

struct peer_command {
    std::string label; // e.g. "vidstab pass 1"
    std::vector<std::string> argv;
    bool encodes = false; // writes a video (else decodes only)
};

struct peer_plan {
    std::string name;     // also the output's base name
    std::string output;   // <name>.mkv, relative to the work directory
    std::string settings; // the filter chain(s), for the report
    std::vector<peer_command> commands;
    std::string reuses;       // peer whose first pass this one shares (its CPU time counts too)
    int lookahead_frames = 0; // future frames the smoothing of each frame uses
};

// The chains and plans of every ffmpeg method of peer_methods(), in its order.
std::vector<peer_plan> peer_plans(const peer_input &in);

// A pass that decodes the filtered pictures to nothing (a first pass that
// writes its own file), and one that writes them to output, FFV1 in Matroska.
peer_command decode_to_null(const peer_input &in, const std::string &label, const std::string &filters);
peer_command encode_to(const peer_input &in, const std::string &label, const std::string &filters,
                       const std::string &output);

// v with the given decimals, as filter arguments take it.
std::string ffmpeg_number(double v, int decimals);

// v rounded to an even size (4:2:0 pictures have even sizes).
int even_size(double v);

// Decoding only, and decoding with the lossless encoding but no filter: the
// cost a peer's run has on top of its filter, subtracted from its CPU time.
peer_command decode_baseline(const peer_input &in);
peer_command encode_baseline(const peer_input &in);

// vidstabtransform's zoom (percent) that shows crop_ratio of the picture
// (method_vidstab.cpp).
double vidstab_zoom_percent(double crop_ratio);

} // namespace shake
