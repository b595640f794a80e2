/*
 * Measures one clip from its pictures alone. measure_clip() tracks each consecutive pair on
 * reduced copies, relates the frames whose index is in the reference to the input's frames, and
 * then sums up. The order of the last two steps matters: relate() sets px_scale, by which
 * summarise_motion() divides. Without a reference px_scale stays at 1. sample_reference() prepares
 * the input's frames for this, matched to the clip by frame index.
 */
#include "clip_metrics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "frame_reader.h"
#include "metrics_error.h"
#include "path_jitter.h"

namespace shake {

// Takes the value at place pct / 100 * (n - 1) of the sorted list, between neighbours if need be:
// for 1, 2, 3, 4 and pct 95 the place is 2.85, giving 3.85. v is a copy, so the caller's order
// survives the sort.
double percentile(std::vector<double> v, double pct)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double at = pct / 100.0 * static_cast<double>(v.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(at));
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

double mean(const std::vector<double> &v)
{
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

reference_frames sample_reference(const std::string &input_path, int samples)
{
    frame_reader reader(input_path);
    reference_frames ref;
    ref.count = reader.count();
    const int n = std::max(1, std::min(samples, ref.count));
    // Both ends are included: 100 frames and 5 samples give 0, 25, 50, 74 and 99. A single sample
    // takes frame 0, which avoids dividing by n - 1 = 0.
    for (int i = 0; i < n; ++i)
        ref.index.push_back(n == 1 ? 0 : static_cast<int>(std::lround(i * (ref.count - 1.0) / (n - 1))));
    ref.index.erase(std::unique(ref.index.begin(), ref.index.end()), ref.index.end());
    cv::Mat grey;
    size_t next = 0;
    while (next < ref.index.size() && reader.read(grey)) {
        if (reader.position() - 1 == ref.index[next]) {
            // Copying a cv::Mat shares its pixels, so a clone is needed to keep them when grey is
            // read into again.
            ref.grey.push_back(grey.clone());
            ++next;
        }
    }
    if (ref.grey.empty())
        throw metrics_error("no frames in " + input_path);
    // If the clip ends before the stated count, the last indices have no picture. They are cut off
    // because measure_clip() uses one position for both lists.
    ref.index.resize(ref.grey.size());
    ref.width = ref.grey.front().cols;
    ref.height = ref.grey.front().rows;
    return ref;
}

namespace {

void relate(clip_metrics &m, const std::vector<frame_relation> &rel)
{
    std::vector<double> scale, crop;
    double distortion = 1;
    for (const frame_relation &r : rel)
        if (r.valid) {
            scale.push_back(r.scale);
            crop.push_back(r.crop_ratio);
            distortion = std::min(distortion, r.anisotropy);
        }
    m.related = static_cast<int>(scale.size());
    // With no related frame the defaults of 1 stay, which also keeps px_scale from becoming 0 as a
    // divisor.
    if (scale.empty())
        return;
    m.px_scale = percentile(scale, 50);
    m.crop_ratio = mean(crop);
    m.distortion = distortion;
}

void summarise_motion(clip_metrics &m, double fps)
{
    std::vector<double> shift, turn, wobble;
    for (const pair_motion &p : m.motion) {
        if (!p.valid) {
            ++m.pairs_failed;
            continue;
        }
        shift.push_back(std::hypot(p.dx, p.dy) / m.px_scale);
        turn.push_back(std::fabs(p.rotation_deg));
        wobble.push_back(p.wobble_px / m.px_scale);
    }
    m.motion_mean_px = mean(shift);
    m.motion_p95_px = percentile(shift, 95);
    m.rotation_mean_deg = mean(turn);
    m.rotation_p95_deg = percentile(turn, 95);
    m.wobble_mean_px = mean(wobble);
    m.wobble_p95_px = percentile(wobble, 95);
    m.stable = stability_score(shift, turn, fps);
    // A pair without tracks adds nothing to the path.
    std::vector<double> dx, dy, jitter;
    for (const pair_motion &p : m.motion) {
        dx.push_back(p.valid ? p.dx / m.px_scale : 0.0);
        dy.push_back(p.valid ? p.dy / m.px_scale : 0.0);
    }
    // Failed pairs went in as zero steps, so all[k] still belongs to m.motion[k]; their own jitter
    // is then left out of the figures.
    const std::vector<double> all = path_jitter(dx, dy, path_sigma_s * fps);
    for (size_t k = 0; k < all.size(); ++k)
        if (m.motion[k].valid)
            jitter.push_back(all[k]);
    m.jitter_mean_px = mean(jitter);
    m.jitter_p95_px = percentile(jitter, 95);
}

} // namespace

namespace {

// Tracking runs on pictures at most this wide: on a 1080p clip it quarters
// the work, and Lucas-Kanade stays well below a tenth of a pixel.
constexpr double tracking_width = 960.0;

// Lengths are divided by the reduction: on a frame 1920 wide reduce is 0.5, so a shift of 2
// becomes 4. The rotation is an angle and stays as it is.
pair_motion in_frame_pixels(pair_motion m, double reduce)
{
    m.dx /= reduce;
    m.dy /= reduce;
    m.wobble_px /= reduce;
    return m;
}

} // namespace

clip_metrics measure_clip(const std::string &name, const std::string &path, double fps,
                          const reference_frames *ref, const progress_fn &progress)
{
    frame_reader reader(path);
    clip_metrics m;
    m.name = name;
    std::vector<frame_relation> rel;
    cv::Mat prev, grey, small;
    cv::Size size;
    size_t next_ref = 0;
    while (reader.read(grey)) {
        const int k = reader.position() - 1;
        if (k == 0)
            size = grey.size();
        else if (grey.size() != size)
            throw metrics_error(path + ": frame " + std::to_string(k) + " changes the picture size");
        const double reduce = std::min(1.0, tracking_width / grey.cols);
        if (reduce < 1.0)
            cv::resize(grey, small, cv::Size(), reduce, reduce, cv::INTER_AREA);
        else
            small = grey.clone();
        if (!prev.empty())
            m.motion.push_back(in_frame_pixels(measure_pair_motion(prev, small), reduce));
        // The relation is measured on the full-size picture, not the reduced one. next_ref moves
        // on only at a match, so the indices must ascend without repeats.
        if (ref && next_ref < ref->index.size() && ref->index[next_ref] == k)
            rel.push_back(relate_frames(ref->grey[next_ref++], grey));
        // The swap makes this frame the next pair's first without a copy, and leaves the old
        // picture in small to be replaced.
        cv::swap(prev, small);
        if (progress)
            progress(k + 1, reader.count());
    }
    m.frames = reader.position();
    if (m.frames == 0)
        throw metrics_error("no frames in " + path);
    m.pairs = static_cast<int>(m.motion.size());
    if (ref)
        relate(m, rel);
    summarise_motion(m, fps);
    return m;
}

} // namespace shake
