// eis-calibrate --board: the inner corners of a printed checkerboard in the
// frames of a clip, each frame's found on its own.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "board_scene.h"
#include "frame_source.h"

namespace shake {

// The board's inner corners in one frame, row after row of the board: entry
// j * corners_across + i is inner corner (i, j), (i + 1, j + 1) squares from
// the board's first corner. Which of the board's corners is first is the
// frame's own choice; the fit gives each frame its own pose.
struct board_view {
    int frame = 0;
    std::vector<cv::Point2f> corners; // pixel centres
};

struct board_search {
    std::vector<board_view> views; // frames where the whole board was found, in order
    int frames = 0;                // frames in the footage
    int examined = 0;              // frames searched
};

// The most frames searched: every frame of ten seconds at 30 fps, evenly
// spread over a longer clip. Each frame's corners carry their own noise:
// on a 1080p fisheye clip a third of them left the lens 0.47 px off, all
// of them 0.05 px.
constexpr int board_frames_searched = 300;

// The corners in one frame (grey or colour), refined to a tenth of a pixel
// or better; false when the whole board is not in view.
bool find_board_corners(const cv::Mat &frame, const board_spec &board, std::vector<cv::Point2f> &corners);

// Searches up to board_frames_searched frames of the footage, evenly spread,
// on `threads` threads (0: one per core). Throws tool_error when a frame
// cannot be decoded.
board_search search_board(frame_source &source, const board_spec &board, int threads);

} // namespace shake
