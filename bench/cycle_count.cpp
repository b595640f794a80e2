// Runs a number of frames of a stage_bench scenario on one thread, for
// counting what a cycle executes (instructions under qemu's counting plugin,
// bench/qemu_insn_count.c, or cycles under perf): the difference between two
// frame counts is the count of that many cycles, without the start-up.
//
//   cycle_count SCENARIO motion FRAMES   the motion stages of each frame
//   cycle_count SCENARIO cycle FRAMES    the motion stages, both halves of the
//                                        vertical pass, the window, the tables
//   cycle_count SCENARIO loop N          a loop of exactly 2 N instructions
//                                        (aarch64; elsewhere a plain count),
//                                        which checks the counting method
//
// Scenarios as in stage_bench: 0 1080p/31 records, 1 4K/31, 2 1080p/56,
// 3 4K/56, 4 1080p/31 synthetic shake, 5 4K/56 synthetic shake.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/frame_loop.h"
#include "stage_scenarios.h"
#include "warp/vertical_coords.h"
#include "window/input_window.h"
#include "window/warp_update.h"

namespace {

// 2 n instructions on aarch64: a decrement and a branch per turn.
void known_loop(long n)
{
#if defined(__aarch64__)
    __asm__ volatile("cbz %0, 2f\n1: subs %0, %0, #1\nb.ne 1b\n2:" : "+r"(n));
#else
    for (volatile long i = 0; i < n; ++i) {
    }
#endif
}

// One frame's work on this thread: what the generation thread and the two
// workers compute in a cycle, without the hand-offs.
bool run_cycle(channel_context &ctx, size_t frame)
{
    prepare_frame(ctx, frame);
    const warp_inputs in = warp_inputs_of(ctx);
    compute_vcoord_half(in, ctx.warp.ver_grid, ctx.warp, ctx.warp.workers.top_half_bounds, grid_half::top);
    compute_vcoord_half(in, ctx.warp.ver_grid, ctx.warp, ctx.warp.workers.bottom_half_bounds, grid_half::bottom);
    const output_coverage c = cover_output(in.geometry, in.frame.focal_length_px, in.rotation);
    if (!c.worker_pass() || window_from_halves(in.geometry, c, ctx.warp.workers, ctx.window) != search_window)
        return false;
    do_eis(in, ctx.warp, ctx.window, ctx.output);
    return true;
}

bool parse_count(const char *text, long &out)
{
    char *end = nullptr;
    out = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && out >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    long index = -1;
    long n = -1;
    if (argc != 4 || !parse_count(argv[1], index) || index >= 6 || !parse_count(argv[3], n) ||
        (std::strcmp(argv[2], "motion") != 0 && std::strcmp(argv[2], "cycle") != 0 &&
         std::strcmp(argv[2], "loop") != 0)) {
        std::fprintf(stderr, "usage: cycle_count SCENARIO(0-5) motion|cycle|loop COUNT\n");
        return 2;
    }
    if (std::strcmp(argv[2], "loop") == 0) {
        known_loop(n);
        return 0;
    }
    const scenario &sc = stage_scenarios[index];
    if (!have_trace(sc)) {
        std::fprintf(stderr, "cycle_count: no gyro trace (../shared/data/gyro/hero5.csv beside the repository)\n");
        return 1;
    }
    channel_context &ctx = set_up(sc);
    const bool whole = std::strcmp(argv[2], "cycle") == 0;
    long warps = 0;
    for (long k = 0; k < n; ++k) {
        const size_t frame = static_cast<size_t>(k) % frame_count();
        if (!whole)
            prepare_frame(ctx, frame);
        else if (run_cycle(ctx, frame))
            ++warps;
    }
    std::printf("cycle_count: %ld frames, %ld warps\n", n, warps);
    return 0;
}
