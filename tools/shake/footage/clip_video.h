// A rendered clip as a camera records it: its input frames through the
// camera's encoder into a video in the clip folder (eis-render --codec), so
// that a calibration reads what ffmpeg decodes, blocks and all.
#pragma once

#include <string>

namespace shake {

// The codecs eis-render --codec takes besides "none".
bool is_video_codec(const std::string &codec);

// Encodes dir/input/frame_00000.png .. frame_{frames-1} at fps with the
// codec ("h264", "h265") and bit rate (Mbit/s) into dir/input.mp4 and
// returns its file name. Throws tool_error when a frame cannot be read or
// ffmpeg fails.
std::string encode_clip_input(const std::string &dir, int frames, double fps, const std::string &codec,
                              double bitrate_mbps);

} // namespace shake
