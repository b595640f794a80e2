// Inter-frame motion with the clip's own smooth path taken out: what is
// left of the motion once a wanted pan is not counted.
//
// The path is the running sum of the per-pair translations (x and y apart);
// its smooth version is a centred Gaussian average, whose window shrinks
// near the clip's ends so that it stays centred (a steady pan is then its
// own smooth path everywhere). The jitter of pair k is the length of the
// change of (path - smooth path) from frame k to frame k + 1.
#pragma once

#include <vector>

namespace shake {

// Standard deviation of the smoothing Gaussian, seconds.
constexpr double path_sigma_s = 0.3;

// The centred Gaussian average of v (sigma in samples, > 0).
std::vector<double> smooth_centred(const std::vector<double> &v, double sigma);

// dx, dy: per-pair translation (equal lengths); one jitter value per pair.
std::vector<double> path_jitter(const std::vector<double> &dx, const std::vector<double> &dy, double sigma);

} // namespace shake
