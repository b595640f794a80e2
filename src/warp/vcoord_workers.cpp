#include "warp/vcoord_workers.h"

#include <unistd.h>

#include "utils_log.h"

namespace {

constexpr useconds_t poll_us = 100;

struct worker_kind {
    grid_half half;
    const char *function; // log function name
    const char *name;     // thread name
    uint32_t job_bit;
    uint32_t stopped_bit;
};

const worker_kind top_worker{grid_half::top, "thread_top_half_vcoord", "top_half_vcoord", handshake_top_job,
                             handshake_top_stopped};
const worker_kind bottom_worker{grid_half::bottom, "thread_bottom_half_vcoord", "bottom_half_vcoord",
                                handshake_bottom_job, handshake_bottom_stopped};

frame_window &result_of(channel_context &ctx, grid_half half)
{
    return half == grid_half::top ? ctx.workers.top_half_bounds : ctx.workers.bottom_half_bounds;
}

void *run_worker(channel_context &ctx, const worker_kind &kind)
{
    log_debug(kind.function, "Channel %d %s begin!\n", ctx.channel, kind.name);
    ctx.worker_handshake.fetch_and(~kind.stopped_bit);
    while (has_flag(ctx, flag_running)) {
        if (ctx.worker_handshake.load(std::memory_order_acquire) & kind.job_bit) {
            compute_vcoord_half(ctx, result_of(ctx, kind.half), kind.half);
            // Release: the requester sees the grids and bounds once it finds
            // the bit clear.
            ctx.worker_handshake.fetch_and(~kind.job_bit, std::memory_order_release);
        }
        usleep(poll_us);
    }
    log_debug(kind.function, "Channel %d %s end!\n", ctx.channel, kind.name);
    ctx.worker_handshake.fetch_or(kind.stopped_bit);
    return nullptr;
}

} // namespace

void *thread_top_half_vcoord(void *context)
{
    return run_worker(*static_cast<channel_context *>(context), top_worker);
}

void *thread_bottom_half_vcoord(void *context)
{
    return run_worker(*static_cast<channel_context *>(context), bottom_worker);
}

bool run_vcoord_jobs(channel_context &ctx)
{
    ctx.worker_handshake.fetch_or(handshake_jobs);
    for (;;) {
        uint32_t word = ctx.worker_handshake.load(std::memory_order_acquire);
        if (word & handshake_stopped)
            return false;
        usleep(poll_us);
        word = ctx.worker_handshake.load(std::memory_order_acquire);
        // A close clears the job bits together with setting the stopped
        // bits, so clear job bits alone do not mean the workers are done.
        if ((word & handshake_jobs) == 0)
            return (word & handshake_stopped) == 0;
    }
}
