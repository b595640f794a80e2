// CLIP/frames.csv of a rendered clip: per frame its start time, the input
// window the library's descriptor reads, the window's state and the
// library's CPU time for the frame.
//
//   frame,time_s,window_x,window_y,window_w,window_h,state,library_us
//
// A frame for which the library delivered no warp has empty window fields.
#pragma once

#include <string>
#include <vector>

namespace shake {

struct clip_frame {
    int frame = 0;
    double time_s = 0;
    bool has_window = false;
    int window_x = 0, window_y = 0, window_w = 0, window_h = 0;
    std::string state;
    double library_us = 0;
};

// Throws metrics_error naming the file, and for a bad line its number.
std::vector<clip_frame> read_clip_frames(const std::string &path);

// Frame rate from the frame start times (the median spacing); 0 for fewer
// than two frames.
double clip_fps(const std::vector<clip_frame> &frames);

// Linear share of the input picture the library's windows show on average:
// sqrt(mean window area / input area) over the frames with a window; 1
// when none has one.
double library_crop_ratio(const std::vector<clip_frame> &frames, int input_w, int input_h);

// Frames whose window touches an edge of the input picture: the crop margin
// is used up there and the warp cannot follow the shake any further.
int frames_at_margin(const std::vector<clip_frame> &frames, int input_w, int input_h);

// How far the windows moved against the room they had: the largest distance
// of a window's centre from the input's centre, per axis, and the margin
// (input size less window size, halved) at that frame.
struct window_travel {
    double shift_x = 0, shift_y = 0;   // largest |centre offset|, px
    double margin_x = 0, margin_y = 0; // room at the frame of that shift, px
};

window_travel library_window_travel(const std::vector<clip_frame> &frames, int input_w, int input_h);

} // namespace shake
