#include "channel/vcoord_workers.h"

#include "shared/futex_word.h"
#include "utils_log.h"

namespace {

// Who waits on the handshake word: each worker for its job, the requester
// for both jobs' end.
constexpr uint32_t waiter_top = 1u << 0;
constexpr uint32_t waiter_bottom = 1u << 1;
constexpr uint32_t waiter_requester = 1u << 2;
constexpr uint32_t waiter_all = waiter_top | waiter_bottom | waiter_requester;

struct worker_kind {
    grid_half half;
    const char *function; // log function name
    const char *name;     // thread name
    uint32_t job_bit;
    uint32_t stopped_bit;
    uint32_t waiter;
};

const worker_kind top_worker{grid_half::top,    "thread_top_half_vcoord", "top_half_vcoord",
                             handshake_top_job, handshake_top_stopped,    waiter_top};
const worker_kind bottom_worker{grid_half::bottom,    "thread_bottom_half_vcoord", "bottom_half_vcoord",
                                handshake_bottom_job, handshake_bottom_stopped,    waiter_bottom};

frame_window &result_of(worker_results &results, grid_half half)
{
    return half == grid_half::top ? results.top_half_bounds : results.bottom_half_bounds;
}

// The worker's job over the channel's current inputs, into its half.
void run_job(channel_context &ctx, grid_half half)
{
    vcoord_half_job(warp_inputs_of(ctx), ctx.warp, result_of(ctx.warp.workers, half), half);
}

// Clears the worker's job bit as a release after its last write to the grids
// and its bounds, so that the requester sees them once it finds the bit
// clear. Only the worker that finishes second wakes the requester.
void finish_job(channel_lifecycle &life, const worker_kind &kind)
{
    const uint32_t before = life.worker_handshake.fetch_and(~kind.job_bit, std::memory_order_release);
    if ((before & handshake_jobs) == kind.job_bit)
        wake_waiters(life.worker_handshake, waiter_requester);
}

void *run_worker(channel_context &ctx, const worker_kind &kind)
{
    log_debug(kind.function, "Channel %d %s begin!\n", ctx.setup().channel, kind.name);
    // The open cleared the stopped bits before any thread of the channel
    // existed. Clearing its own here could only undo the stop of a close that
    // came before this worker ran, and the channel would read as running
    // again until the worker ends: a close waiting on that would not wake.
    for (;;) {
        // The word first, then running: a close clears running before it
        // changes the word, so a word loaded before the close's change makes
        // the wait below return, and one loaded after it comes with running
        // clear.
        const uint32_t word = ctx.life.worker_handshake.load(std::memory_order_acquire);
        if (!has_flag(ctx.life, flag_running))
            break;
        if (word & kind.job_bit) {
            run_job(ctx, kind.half);
            finish_job(ctx.life, kind);
            continue;
        }
        wait_for_change(ctx.life.worker_handshake, word, kind.waiter);
    }
    log_debug(kind.function, "Channel %d %s end!\n", ctx.setup().channel, kind.name);
    ctx.life.worker_handshake.fetch_or(kind.stopped_bit);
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

bool run_vcoord_jobs(channel_lifecycle &life)
{
    life.worker_handshake.fetch_or(handshake_jobs);
    wake_waiters(life.worker_handshake, waiter_top | waiter_bottom);
    for (;;) {
        const uint32_t word = life.worker_handshake.load(std::memory_order_acquire);
        // A close clears the job bits together with setting the stopped
        // bits, so clear job bits alone do not mean the workers are done.
        if (word & handshake_stopped)
            return false;
        if ((word & handshake_jobs) == 0)
            return true;
        wait_for_change(life.worker_handshake, word, waiter_requester);
    }
}

void stop_vcoord_workers(channel_lifecycle &life)
{
    uint32_t word = life.worker_handshake.load();
    while (!life.worker_handshake.compare_exchange_weak(word, (word & ~(handshake_jobs | handshake_stopped)) |
                                                                  handshake_stopped)) {
    }
    wake_waiters(life.worker_handshake, waiter_all);
}
