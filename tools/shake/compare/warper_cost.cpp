/*
 * Measures what the software warp costs in CPU time. Full warps are picked from the clip's dump,
 * each is paired with the PNG its tag names, and the time spent in apply_warp alone is averaged.
 */
#include "warper_cost.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "metrics_error.h"
#include "warp_dump.h"
#include "warper_model.h"

namespace shake {

namespace {

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

std::string input_frame(const std::string &clip_dir, uint32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/input/frame_%05u.png", index);
    return clip_dir + name;
}

} // namespace

double warper_model_ms_per_frame(const std::string &clip_dir, int samples)
{
    std::vector<delivered_warp> full;
    // Asking for a tag of at least 1 also keeps w.tag - 1 below from wrapping round.
    for (delivered_warp &w : read_warp_dump(clip_dir + "/warps.bin"))
        if (w.tag >= 1 && w.hor_info.enable && w.ver_info.enable)
            full.push_back(std::move(w));
    if (full.empty() || samples < 1)
        return NAN;
    const size_t count = std::min(full.size(), static_cast<size_t>(samples));
    double total_ms = 0;
    for (size_t i = 0; i < count; ++i) {
        // Integer steps spread the picks: 10 warps and 4 samples give 0, 2, 5 and 7. As count is
        // at most full.size(), no warp is taken twice.
        const delivered_warp &w = full[i * full.size() / count];
        // The warp of a frame comes from its record: the frame's index is tag - 1.
        const std::string path = input_frame(clip_dir, w.tag - 1);
        const cv::Mat input = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (input.empty())
            throw metrics_error("cannot read " + path);
        // The clock starts after the PNG is decoded, so reading it stays out of the figure.
        const double start = thread_cpu_ms();
        apply_warp(w, input, 1);
        total_ms += thread_cpu_ms() - start;
    }
    return total_ms / static_cast<double>(count);
}

} // namespace shake
