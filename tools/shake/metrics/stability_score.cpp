/*
 * Turns two motion series into low-frequency energy shares and combines them. low_band_share
 * answers NaN where a share has no meaning, and stability_score relies on that to fall back on the
 * other series.
 */
#include "stability_score.h"

#include <cmath>
#include <limits>

#include <opencv2/core.hpp>

namespace shake {

namespace {

constexpr double undefined = std::numeric_limits<double>::quiet_NaN();

double low_band_share(const std::vector<double> &series)
{
    if (series.empty())
        return undefined;
    cv::Mat spectrum;
    // As a single row the series is transformed along its whole length, and bin k can be read at
    // (0, k).
    cv::dft(cv::Mat(series).reshape(1, 1), spectrum, cv::DFT_COMPLEX_OUTPUT);
    // Bins 1 .. (N-1)/2: the constant term dropped, one half of the rest.
    const int half = (static_cast<int>(series.size()) - 1) / 2;
    // At least 13 samples are needed: 12 give half = 5, where the share would be 1 whatever the
    // motion.
    if (half <= stability_low_bins)
        return undefined;
    double low = 0, all = 0;
    for (int k = 1; k <= half; ++k) {
        const cv::Vec2d bin = spectrum.at<cv::Vec2d>(0, k);
        const double energy = bin[0] * bin[0] + bin[1] * bin[1];
        all += energy;
        if (k <= stability_low_bins)
            low += energy;
    }
    // A series without variation has no spectrum to share out.
    if (!(all > 1e-18))
        return undefined;
    return low / all;
}

} // namespace

stability stability_score(const std::vector<double> &translation, const std::vector<double> &rotation,
                          double fps)
{
    stability s;
    s.translation = low_band_share(translation);
    s.rotation = low_band_share(rotation);
    // NaN is tested first because the result of std::min with a NaN depends on the argument order.
    if (std::isnan(s.translation))
        s.score = s.rotation;
    else if (std::isnan(s.rotation))
        s.score = s.translation;
    else
        s.score = std::min(s.translation, s.rotation);
    s.band_hz = translation.empty() ? 0 : stability_low_bins * fps / static_cast<double>(translation.size());
    return s;
}

} // namespace shake
