/*
 * Draws input frames by going backwards from each output pixel to the scene. The constructor works
 * out every pixel's camera ray once; render then splits the rows into bands, one per thread, and
 * sends each band through the sharp or the blurred path. Either way scene_positions turns a whole
 * row's rays into scene picture coordinates for one orientation, and the scene is sampled there.
 * Threads write separate rows of one picture and otherwise only read the members, so no lock is
 * taken.
 */
#include "frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "scene_sample.h"

namespace shake {

frame_renderer::frame_renderer(const camera_geometry &camera, const orientation_track &track,
                               const scene_view &scene, const exposure_blur &blur)
    : camera_(camera), track_(track), scene_(scene), blur_(blur)
{
    // Widened before multiplying, so the product is not formed in int.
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

void frame_renderer::scene_positions(const quat &orientation, int y, float *us, float *vs,
                                     uint8_t *ahead) const
{
    const cv::Mat &pic = scene_.picture;
    const int width = camera_.width;
    const float f = static_cast<float>(scene_.focal_px);
    // Pixel centres lie at whole coordinates, so a picture 640 wide has its middle at 319.5,
    // between pixels 319 and 320.
    const float cu = 0.5f * pic.cols - 0.5f, cv_ = 0.5f * pic.rows - 0.5f;
    // One rotation per row: camera axes straight to scene-camera axes.
    mat3 m = to_matrix(conjugate(scene_.reference) * orientation);
    // Narrowed once per row so that the loop below stays in single precision, like the stored
    // rays.
    float r[9];
    for (int i = 0; i < 9; ++i)
        r[i] = static_cast<float>(m.m[i]);
    const size_t row = static_cast<size_t>(y) * width;
    const float *rx = &ray_x_[row], *ry = &ray_y_[row], *rz = &ray_z_[row];
    // A loop the compiler can vectorise; the sampling cannot be.
    for (int x = 0; x < width; ++x) {
        float sx = r[0] * rx[x] + r[1] * ry[x] + r[2] * rz[x];
        float sy = r[3] * rx[x] + r[4] * ry[x] + r[5] * rz[x];
        float sz = r[6] * rx[x] + r[7] * ry[x] + r[8] * rz[x];
        ahead[x] = sz > 1e-6f;
        // A ray not ahead is divided by 1 instead, which avoids a division by zero without a
        // branch. Its us and vs mean nothing, so callers must check ahead first.
        float inv = f / (sz > 1e-6f ? sz : 1.0f);
        us[x] = cu + sx * inv;
        vs[x] = cv_ + sy * inv;
    }
}

void frame_renderer::render_rows(int frame, cv::Mat &out, int begin, int end) const
{
    const cv::Mat &pic = scene_.picture;
    const int channels = pic.channels();
    const int width = camera_.width;
    // Local to the call, so each thread has its own row buffers.
    std::vector<float> us(static_cast<size_t>(width)), vs(static_cast<size_t>(width));
    std::vector<uint8_t> ahead(static_cast<size_t>(width));
    for (int y = begin; y < end; ++y) {
        // Scene positions of the whole row first, then the samples.
        scene_positions(track_.at(row_time_s(camera_, frame, y)), y, us.data(), vs.data(), ahead.data());
        uint8_t *dst = out.ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x, dst += channels) {
            if (!ahead[static_cast<size_t>(x)]) {
                std::fill(dst, dst + channels, scene_.fill);
                continue;
            }
            if (channels == 1)
                sample_scene<1>(pic, us[static_cast<size_t>(x)], vs[static_cast<size_t>(x)], scene_.fill, dst);
            else
                sample_scene<3>(pic, us[static_cast<size_t>(x)], vs[static_cast<size_t>(x)], scene_.fill, dst);
        }
    }
}

cv::Mat frame_renderer::render(int frame, int threads) const
{
    cv::Mat out(camera_.height, camera_.width, scene_.picture.type());
    // hardware_concurrency may return 0 when the count is unknown; that becomes one thread.
    int n = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No more threads than rows, so no band is empty.
    n = std::min(n, camera_.height);
    // A blurred exposure sums several views per row (exposure_blur.cpp).
    auto rows = [&](int begin, int end) {
        if (blur_.duration_s > 0.0)
            render_rows_blurred(frame, out, begin, end);
        else
            render_rows(frame, out, begin, end);
    };
    if (n <= 1) {
        rows(0, camera_.height);
        return out;
    }
    std::vector<std::thread> pool;
    // Each band ends where the next begins, so every row is drawn exactly once: 1080 rows over 7
    // threads split at 154, 308 and so on, the last ending at 1080. i is captured by value because
    // the loop changes it while threads run.
    for (int i = 0; i < n; ++i)
        pool.emplace_back([&, i] { rows(camera_.height * i / n, camera_.height * (i + 1) / n); });
    // The threads hold references to out and rows, so all must finish before this function
    // returns.
    for (std::thread &t : pool)
        t.join();
    return out;
}

} // namespace shake
