#include "texture_scene.h"

#include <opencv2/imgproc.hpp>

namespace shake {

cv::Mat make_texture_scene(int side, uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat sum = cv::Mat::zeros(side, side, CV_32F);
    // Octaves of blurred white noise, each made at a lower resolution and
    // scaled up; the coarse ones weigh more, as in natural pictures.
    for (int scale = 3; scale <= 192; scale *= 2) {
        int n = std::max(2, side / scale);
        cv::Mat noise(n, n, CV_32F);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
        // Blurred where it is small, so that the octave's finest detail is
        // about `scale` pixels across once it is scaled up.
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), 0.5);
        cv::Mat up;
        cv::resize(noise, up, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
        cv::Scalar mean, dev;
        cv::meanStdDev(up, mean, dev);
        sum += up * (std::pow(static_cast<double>(scale), 0.25) / std::max(dev[0], 1e-9));
    }
    cv::Scalar mean, dev;
    cv::meanStdDev(sum, mean, dev);
    cv::Mat out;
    sum.convertTo(out, CV_8U, 50.0 / dev[0], 128.0 - 50.0 * mean[0] / dev[0]);
    return out;
}

void reduce_contrast(cv::Mat &picture, double contrast)
{
    if (!(contrast < 1.0))
        return;
    cv::Scalar mean = cv::mean(picture);
    cv::Mat wide;
    picture.convertTo(wide, CV_32F);
    wide = (wide - mean) * contrast + mean;
    wide.convertTo(picture, picture.type());
}

void add_sensor_noise(cv::Mat &picture, double sigma, uint64_t seed)
{
    if (!(sigma > 0.0))
        return;
    cv::RNG rng(seed * 0x9E3779B97F4A7C15ull + 1);
    cv::Mat noise(picture.size(), CV_MAKETYPE(CV_16S, picture.channels()));
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat wide;
    picture.convertTo(wide, noise.type());
    wide += noise;
    wide.convertTo(picture, picture.type());
}

} // namespace shake
