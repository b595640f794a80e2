// A scene with texture everywhere: blotches of every size from a few pixels
// to a few hundred, as foliage, gravel or a crowd give, so that features are
// found wherever the camera looks and none of them repeats like a chart's
// grid.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace shake {

// 8-bit single-channel picture of side x side pixels, the same for the same
// seed; its finest detail spans about three pixels.
cv::Mat make_texture_scene(int side, uint64_t seed = 1);

// Scales an 8-bit picture's contrast about its mean by `contrast` (0 .. 1):
// a scene of faint texture, as a wall, a lawn or a dim room gives.
void reduce_contrast(cv::Mat &picture, double contrast);

// Adds zero-mean Gaussian noise of sigma grey levels to an 8-bit picture,
// the same for the same seed (a frame's number).
void add_sensor_noise(cv::Mat &picture, double sigma, uint64_t seed);

} // namespace shake
