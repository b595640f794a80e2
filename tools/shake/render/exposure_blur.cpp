#include "exposure_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "scene_sample.h"
#include "tool_error.h"

namespace shake {

namespace {

// Views summed per row: enough that the picture moves by at most about a
// pixel from one to the next (a smooth smear, not copies), capped where a
// fast turn over a long exposure would make a frame take seconds.
constexpr double step_px = 1.0;
constexpr int most_views = 64;

} // namespace

exposure_blur blur_of_camera(const eis_setup_info &s, const camera_geometry &camera, double blur_ms)
{
    exposure_blur b;
    if (!(blur_ms > 0.0))
        return b;
    const double period_s = 1.0 / s.vin_frame_rate;
    if (blur_ms > period_s * 1e3 + 1e-9) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "--blur-ms: an exposure of %.3g ms is longer than the frame period (%.3g ms)", blur_ms,
                      period_s * 1e3);
        throw tool_error(message);
    }
    b.duration_s = blur_ms * 1e-3;
    b.readout_top_s = s.vin_vblank * 1e-3;
    b.readout_bottom_s = period_s;
    const double rule_span = camera.timing.bottom_edge_s - camera.timing.top_edge_s;
    if (std::fabs(rule_span - (b.readout_bottom_s - b.readout_top_s)) > 1e-9)
        throw tool_error("--blur-ms: the library's rule for this sensor type and timing does not span the "
                         "rows over the readout (sensor type 2, or type 0 with the exposure within the "
                         "blanking); blur is rendered for sensor type 1 and for type 0 with an exposure "
                         "beyond the blanking");
    return b;
}

double blur_delay_ms(const exposure_blur &blur, const camera_geometry &camera)
{
    if (!(blur.duration_s > 0.0))
        return 0.0;
    return (blur.readout_top_s - 0.5 * blur.duration_s - camera.timing.top_edge_s) * 1e3;
}

// Each row's exposure, the blur's duration up to the row's readout, is cut
// into equal slices and the view at every slice's middle summed: the
// rolling shutter moves every row's window with its readout.
void frame_renderer::render_rows_blurred(int frame, cv::Mat &out, int begin, int end) const
{
    const cv::Mat &pic = scene_.picture;
    const int channels = pic.channels();
    const size_t width = static_cast<size_t>(camera_.width);
    // The farthest a pixel moves per radian of turning: the focal length at
    // the centre, more towards the corners and for a roll.
    const double reach_px = camera_.lens.focal_px + 0.5 * std::hypot(camera_.width, camera_.height);
    std::vector<float> us(width), vs(width), sum(width * static_cast<size_t>(channels));
    std::vector<uint8_t> ahead(width);
    const double frame_start = frame * camera_.timing.frame_period_s;
    for (int y = begin; y < end; ++y) {
        const double share = (y + 0.5) / camera_.height;
        const double readout =
            frame_start + blur_.readout_top_s + share * (blur_.readout_bottom_s - blur_.readout_top_s);
        const double open = readout - blur_.duration_s;
        const double turn = rotation_angle(conjugate(track_.at(open)) * track_.at(readout));
        const int views = std::clamp(static_cast<int>(std::ceil(turn * reach_px / step_px)), 1, most_views);
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int i = 0; i < views; ++i) {
            scene_positions(track_.at(open + (i + 0.5) * blur_.duration_s / views), y, us.data(), vs.data(),
                            ahead.data());
            float *acc = sum.data();
            float one[3];
            for (size_t x = 0; x < width; ++x, acc += channels) {
                if (!ahead[x]) {
                    for (int c = 0; c < channels; ++c)
                        acc[c] += scene_.fill;
                    continue;
                }
                if (channels == 1)
                    sample_scene<1>(pic, us[x], vs[x], scene_.fill, one);
                else
                    sample_scene<3>(pic, us[x], vs[x], scene_.fill, one);
                for (int c = 0; c < channels; ++c)
                    acc[c] += one[c];
            }
        }
        uint8_t *dst = out.ptr<uint8_t>(y);
        const float scale = 1.0f / static_cast<float>(views);
        for (size_t i = 0; i < sum.size(); ++i)
            dst[i] = static_cast<uint8_t>(std::min(255.0f, sum[i] * scale + 0.5f));
    }
}

} // namespace shake
