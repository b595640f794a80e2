// The default scene: a test chart that makes rolling-shutter wobble and
// residual motion easy to see and to measure. A fine grid with heavier lines
// every fifth line, long straight diagonals, rings around regularly spaced
// centres, grey patches and text labels, on a light background; drawn
// anti-aliased and slightly blurred so that no detail is finer than about
// two chart pixels.
#pragma once

#include <opencv2/core.hpp>

namespace shake {

struct chart_layout {
    int width = 0, height = 0; // pixels
    int cell_px = 48;          // fine grid spacing
};

// 8-bit single-channel chart.
cv::Mat make_test_chart(const chart_layout &layout);

} // namespace shake
