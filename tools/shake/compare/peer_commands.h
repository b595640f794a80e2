// The other stabilisers a user would pick, as ffmpeg command lines: each
// peer is a list of argument vectors run in order in the peers' work
// directory (relative names there keep paths out of filter strings).
//
//   vidstab       vidstabdetect shakiness=10:accuracy=15 (the documentation's
//                 setting for strongly shaky video), then vidstabtransform
//                 with its defaults (smoothing=10, optzoom=1: a static zoom
//                 that hides the borders) and the unsharp=5:5:0.8:3:3:0.4 it
//                 always recommends after it;
//   vidstab_zoom  the same with optzoom=0 and zoom set to the library's crop;
//   deshake       deshake with its defaults (rx=ry=16, blocksize=8,
//                 contrast=125, exhaustive search, edge=mirror): the
//                 documentation names hand-held shake as its purpose and
//                 recommends nothing else;
//   deshake_zoom  the same, then a centred crop to the library's crop and a
//                 scale back to the input size (deshake itself does not zoom).
//
// Every chain starts with format=yuv420p (vidstab rejects packed RGB). Every
// peer writes its output losslessly (FFV1 in Matroska) as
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

std::vector<peer_plan> peer_plans(const peer_input &in);

// Decoding only, and decoding with the lossless encoding but no filter: the
// cost a peer's run has on top of its filter, subtracted from its CPU time.
peer_command decode_baseline(const peer_input &in);
peer_command encode_baseline(const peer_input &in);

// vidstabtransform's zoom (percent) that shows crop_ratio of the picture.
double vidstab_zoom_percent(double crop_ratio);

} // namespace shake
