// A rendered clip as a camera records it: its input frames through the
// camera's encoder into a video in the clip folder (eis-render --codec), so
// that a calibration reads what ffmpeg decodes, blocks and all. Also the
// encoder arguments ffmpeg gets for every video the lab writes.
#pragma once

#include <string>
#include <vector>

namespace shake {

// A camera's encoder: codec "h264" or "h265" at a bit rate (Mbit/s, the
// rate control's target and ceiling), as footage is recorded.
struct video_encoding {
    std::string codec;
    double bitrate_mbps = 0.0;
};

// ffmpeg's encoder arguments: the encoding given (libx264 or libx265,
// preset medium), or without one by the file's extension (lossless FFV1 for
// .mkv and .avi, H.264 at CRF 16 otherwise).
std::vector<std::string> encoder_arguments(const std::string &path, const video_encoding *encoding);

// The last line that is not empty of a text file (an ffmpeg log's error);
// empty when it cannot be read.
std::string last_line_of(const std::string &path);

// Encodes dir/input/frame_00000.png ... (frames of them, at fps) as given
// into dir/input.mp4, written under a temporary name and renamed when
// ffmpeg has finished; returns the file's name. ffmpeg is started with a
// fixed argument vector, its lines go to dir/input.mp4.ffmpeg.log (removed
// when it succeeds). Throws tool_error when ffmpeg cannot be started or
// fails.
std::string encode_clip_input(const std::string &dir, int frames, double fps, const video_encoding &encoding);

} // namespace shake
