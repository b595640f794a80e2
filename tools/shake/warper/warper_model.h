// A software model of the two-pass picture warper: what the main picture
// looks like when a delivered warp descriptor and its two tables are applied
// to a pre-main picture. docs/shake-warper-model.md sets out how the
// descriptor and the tables are read.
//
// Pixel positions follow OpenCV's convention: integer coordinates are pixel
// centres, pixel (i, j) covers [i - 0.5, i + 0.5] x [j - 0.5, j + 0.5].
// Output positions are in the main picture, input positions in the pre-main
// picture (counted from its top-left corner, not from the input window).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "eis_mc.h"

namespace shake {

// One delivered warp, as the warp callback saw it (and as warps.bin keeps it).
struct delivered_warp {
    uint32_t frame = 0; // delivery count, from 1
    uint32_t tag = 0;   // statistics record it came from: input frame tag - 1
    uint32_t input_offset_x = 0, input_offset_y = 0;
    uint32_t input_width = 0, input_height = 0;
    uint32_t output_width = 0, output_height = 0;
    warp_table_info hor_info{};
    warp_table_info ver_info{};
    std::vector<int16_t> hor; // rows x cols, 1/16 pixel, row after row
    std::vector<int16_t> ver;
};

// Grid spacing in pixels of a 4-bit spacing code (8 << code).
int grid_spacing_px(unsigned code);

struct point2 {
    double x = 0.0, y = 0.0;
};

// The input position that output position p reads: the vertical table gives
// the input row, the horizontal table at that row the input column. Both
// tables are interpolated bilinearly over their grids; a disabled table (or
// one shorter than its grid) displaces nothing. Positions are not limited to the input window here (see
// clamp_to_window).
point2 output_to_input(const delivered_warp &warp, point2 out);

// The output position that reads input position `in`: output_to_input
// inverted by iteration (the warp is a small displacement of a scaling).
// False when the iteration does not settle within 1e-6 pixels.
bool input_to_output(const delivered_warp &warp, point2 in, point2 &out);

// The same position held inside the input window, as the warper reads it.
point2 clamp_to_window(const delivered_warp &warp, point2 in);

// The main picture (output_width x output_height, the type of premain) that
// the warper makes from the pre-main picture: a horizontal pass over every
// input row of the window (per input row and output column: the input
// column), then a vertical pass (per output pixel: the input row), each with
// linear interpolation. Reads never leave the input window. 8-bit pictures
// with one or three channels. Rows are split over `threads` std::threads (0:
// one per core). Throws tool_error as check_warp does, or for another
// picture type.
cv::Mat apply_warp(const delivered_warp &warp, const cv::Mat &premain, int threads = 0);

// Checks that the descriptor is one the model can apply to a pre-main
// picture of the given size (window inside it, sizes positive, enabled
// tables at least as long as their grids); throws tool_error with a
// one-line reason if not.
void check_warp(const delivered_warp &warp, int premain_width, int premain_height);

} // namespace shake
