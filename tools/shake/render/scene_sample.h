// Bilinear sampling of a scene picture, shared by the sharp and the
// exposure-blurred renderings so that both see the same scene values.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include <opencv2/core.hpp>

namespace shake {

// Bilinear sample at a pixel-centre position; taps outside the picture see
// the scene's fill value. T is uint8_t (rounded) or float (as interpolated,
// for a sum over an exposure).
template <int channels, typename T>
inline void sample_scene(const cv::Mat &pic, float u, float v, uint8_t fill, T *out)
{
    auto put = [](float value) {
        if constexpr (std::is_same_v<T, uint8_t>)
            return static_cast<uint8_t>(value + 0.5f);
        else
            return value;
    };
    float fu = std::floor(u), fv = std::floor(v);
    int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
    float tx = u - fu, ty = v - fv;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < pic.cols && y0 + 1 < pic.rows) {
        const uint8_t *a = pic.ptr<uint8_t>(y0) + x0 * channels;
        const uint8_t *b = a + pic.step[0];
        for (int c = 0; c < channels; ++c) {
            float top = a[c] + tx * (a[c + channels] - a[c]);
            float bottom = b[c] + tx * (b[c + channels] - b[c]);
            out[c] = put(top + ty * (bottom - top));
        }
        return;
    }
    auto tap = [&](int x, int y, int c) -> float {
        if (x < 0 || y < 0 || x >= pic.cols || y >= pic.rows)
            return fill;
        return pic.ptr<uint8_t>(y)[x * channels + c];
    };
    for (int c = 0; c < channels; ++c) {
        float top = tap(x0, y0, c) + tx * (tap(x0 + 1, y0, c) - tap(x0, y0, c));
        float bottom = tap(x0, y0 + 1, c) + tx * (tap(x0 + 1, y0 + 1, c) - tap(x0, y0 + 1, c));
        out[c] = put(top + ty * (bottom - top));
    }
}

} // namespace shake
