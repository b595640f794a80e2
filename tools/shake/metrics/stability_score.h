// The stability score of the video-stabilisation literature (Liu et al.
// 2013, "Bundled camera paths", and the benchmarks that took it over): the
// share of the inter-frame motion's energy that lies in its lowest
// frequencies.
//
// Each of the two series - the length of the frame-to-frame translation and
// the frame-to-frame rotation - is transformed by a DFT; the constant term is
// dropped, the lower half of the remaining bins is kept, and the score is the
// energy of its first five bins over the energy of all of them. The clip's
// score is the smaller of the two. With N pairs at f frames per second the
// low band is k f / N Hz for k = 1..5: 5 Hz for a one-second clip at 30 fps,
// 1 Hz for five seconds. It is a share, not an amount: slow leftover shake
// counts as stable, so rank methods by residual motion, not by this score.
#pragma once

#include <vector>

namespace shake {

constexpr int stability_low_bins = 5;

struct stability {
    double translation = 0; // NaN when undefined (no motion, or too few pairs)
    double rotation = 0;
    double score = 0;   // the smaller of the two (NaN when both are)
    double band_hz = 0; // upper edge of the low band
};

stability stability_score(const std::vector<double> &translation, const std::vector<double> &rotation,
                          double fps);

} // namespace shake
