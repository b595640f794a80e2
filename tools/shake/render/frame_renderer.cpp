/*
 * Renders frames of a distant scene as a camera with a rolling shutter sees it. The constructor
 * works out a ray for every pixel once; render splits the rows into bands for its threads, and
 * render_rows turns the rays by the orientation at each row's own time, projects them onto the
 * scene picture and samples it. Rows do not depend on one another and no member changes after
 * construction, so several frames can be rendered at the same time.
 */
#include "frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace shake {

namespace {

// Bilinear sample at a pixel-centre position; taps outside the picture see
// the scene's fill value.
template <int channels> inline void sample(const cv::Mat &pic, float u, float v, uint8_t fill, uint8_t *out)
{
    // floor, because a plain cast rounds towards zero: u = -0.25 must give column -1 with weight
    // 0.75, not column 0 with weight -0.25.
    float fu = std::floor(u), fv = std::floor(v);
    int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
    float tx = u - fu, ty = v - fv;
    // All four taps lie inside the picture, so they are read without a test each. Positions in the
    // last column or row take the slower path below.
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < pic.cols && y0 + 1 < pic.rows) {
        const uint8_t *a = pic.ptr<uint8_t>(y0) + x0 * channels;
        const uint8_t *b = a + pic.step[0];
        for (int c = 0; c < channels; ++c) {
            float top = a[c] + tx * (a[c + channels] - a[c]);
            float bottom = b[c] + tx * (b[c + channels] - b[c]);
            // Adding 0.5 makes the truncating cast round. A blend of byte values stays within 0 to
            // 255, so no clamp is needed.
            out[c] = static_cast<uint8_t>(top + ty * (bottom - top) + 0.5f);
        }
        return;
    }
    auto tap = [&](int x, int y, int c) -> float {
        if (x < 0 || y < 0 || x >= pic.cols || y >= pic.rows)
            return fill;
        return pic.ptr<uint8_t>(y)[x * channels + c];
    };
    // At the border the fill value is blended in: u = -0.5 mixes fill and the first column half
    // and half.
    for (int c = 0; c < channels; ++c) {
        float top = tap(x0, y0, c) + tx * (tap(x0 + 1, y0, c) - tap(x0, y0, c));
        float bottom = tap(x0, y0 + 1, c) + tx * (tap(x0 + 1, y0 + 1, c) - tap(x0, y0 + 1, c));
        out[c] = static_cast<uint8_t>(top + ty * (bottom - top) + 0.5f);
    }
}

} // namespace

frame_renderer::frame_renderer(const camera_geometry &camera, const orientation_track &track,
                               const scene_view &scene)
    : camera_(camera), track_(track), scene_(scene)
{
    size_t n = static_cast<size_t>(camera.width) * camera.height;
    ray_x_.resize(n);
    ray_y_.resize(n);
    ray_z_.resize(n);
    for (int y = 0; y < camera.height; ++y)
        for (int x = 0; x < camera.width; ++x) {
            vec3 r = pixel_ray_camera(camera, x, y);
            size_t i = static_cast<size_t>(y) * camera.width + x;
            ray_x_[i] = static_cast<float>(r.x);
            ray_y_[i] = static_cast<float>(r.y);
            ray_z_[i] = static_cast<float>(r.z);
        }
}

void frame_renderer::render_rows(int frame, cv::Mat &out, int begin, int end) const
{
    const cv::Mat &pic = scene_.picture;
    const int channels = pic.channels();
    const int width = camera_.width;
    const float f = static_cast<float>(scene_.focal_px);
    // Pixel centres sit at whole numbers, so the axis of a picture 1920 wide is at 959.5.
    const float cu = 0.5f * pic.cols - 0.5f, cv_ = 0.5f * pic.rows - 0.5f;
    const quat to_scene = conjugate(scene_.reference);
    std::vector<float> us(static_cast<size_t>(width)), vs(static_cast<size_t>(width));
    std::vector<uint8_t> ahead(static_cast<size_t>(width));
    for (int y = begin; y < end; ++y) {
        // One rotation per row: camera axes straight to scene-camera axes.
        mat3 m = to_matrix(to_scene * track_.at(row_time_s(camera_, frame, y)));
        float r[9];
        for (int i = 0; i < 9; ++i)
            r[i] = static_cast<float>(m.m[i]);
        const size_t row = static_cast<size_t>(y) * width;
        const float *rx = &ray_x_[row], *ry = &ray_y_[row], *rz = &ray_z_[row];
        // Scene positions of the whole row first: a loop the compiler can
        // vectorise; the sampling below cannot be.
        for (int x = 0; x < width; ++x) {
            float sx = r[0] * rx[x] + r[1] * ry[x] + r[2] * rz[x];
            float sy = r[3] * rx[x] + r[4] * ry[x] + r[5] * rz[x];
            float sz = r[6] * rx[x] + r[7] * ry[x] + r[8] * rz[x];
            // A ray that does not point ahead has no place in the picture. It is flagged and
            // divided by 1 instead, which avoids a division by zero; its position is never
            // sampled.
            ahead[static_cast<size_t>(x)] = sz > 1e-6f;
            float inv = f / (sz > 1e-6f ? sz : 1.0f);
            us[static_cast<size_t>(x)] = cu + sx * inv;
            vs[static_cast<size_t>(x)] = cv_ + sy * inv;
        }
        uint8_t *dst = out.ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x, dst += channels) {
            if (!ahead[static_cast<size_t>(x)]) {
                std::fill(dst, dst + channels, scene_.fill);
                continue;
            }
            if (channels == 1)
                sample<1>(pic, us[static_cast<size_t>(x)], vs[static_cast<size_t>(x)], scene_.fill, dst);
            else
                sample<3>(pic, us[static_cast<size_t>(x)], vs[static_cast<size_t>(x)], scene_.fill, dst);
        }
    }
}

cv::Mat frame_renderer::render(int frame, int threads) const
{
    cv::Mat out(camera_.height, camera_.width, scene_.picture.type());
    int n = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    n = std::min(n, camera_.height);
    if (n <= 1) {
        render_rows(frame, out, 0, camera_.height);
        return out;
    }
    std::vector<std::thread> pool;
    // Each band ends where the next begins, so every row is drawn once: 1080 rows on 7 threads
    // start with 0 to 154 and 154 to 308. i is captured by value because the loop moves on while
    // the threads run.
    for (int i = 0; i < n; ++i)
        pool.emplace_back(
            [&, i] { render_rows(frame, out, camera_.height * i / n, camera_.height * (i + 1) / n); });
    for (std::thread &t : pool)
        t.join();
    return out;
}

} // namespace shake
