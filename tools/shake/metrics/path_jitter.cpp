/*
 * Sums the shifts of each axis into a path, smooths the two paths separately, and measures how the
 * part that smoothing removed changes from one frame to the next.
 */
#include "path_jitter.h"

#include <algorithm>
#include <cmath>

namespace shake {

std::vector<double> smooth_centred(const std::vector<double> &v, double sigma)
{
    const int n = static_cast<int>(v.size());
    const int reach = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> out(v.size());
    for (int k = 0; k < n; ++k) {
        // With sigma 2, reach is 6, but k = 1 gets half = 1 and averages samples 0 to 2; the first
        // and last samples pass through unchanged.
        const int half = std::min({reach, k, n - 1 - k});
        double sum = 0, total = 0;
        for (int j = k - half; j <= k + half; ++j) {
            const double w = std::exp(-0.5 * (j - k) * (j - k) / (sigma * sigma));
            sum += w * v[static_cast<size_t>(j)];
            total += w;
        }
        out[static_cast<size_t>(k)] = sum / total;
    }
    return out;
}

std::vector<double> path_jitter(const std::vector<double> &dx, const std::vector<double> &dy, double sigma)
{
    // Starting at 0 turns N pairs into N + 1 positions, so empty input yields an empty result.
    std::vector<double> x{0}, y{0};
    for (size_t k = 0; k < dx.size(); ++k) {
        x.push_back(x.back() + dx[k]);
        y.push_back(y.back() + dy[k]);
    }
    const std::vector<double> sx = smooth_centred(x, sigma), sy = smooth_centred(y, sigma);
    std::vector<double> jitter;
    for (size_t k = 0; k + 1 < x.size(); ++k)
        jitter.push_back(std::hypot((x[k + 1] - sx[k + 1]) - (x[k] - sx[k]), (y[k + 1] - sy[k + 1]) - (y[k] - sy[k])));
    return jitter;
}

} // namespace shake
