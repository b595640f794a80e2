// What one thread hand-off costs on this machine, apart from the library's
// stages: a thread sets a word and wakes a second one sleeping on it with the
// library's futex calls (the way the generation thread wakes a worker and a
// worker wakes it back), and the second answers the same way. The CPU time is the whole process's, so the
// kernel's scheduling and wake-up work on every thread counts, as it does
// in a channel's share of a core.
//
// bench_sleep_only:     usleep(gap) alone, the reference for the gap rows.
// bench_handoff/gap:    usleep(gap), then one round trip (two wake-ups, four
//                       switches); gap 0 runs them back to back, a gap of a
//                       frame lets both threads' cores go idle in between,
//                       as between a channel's cycles.
// Per hand-off CPU = (handoff - sleep_only) / 2.
#include <atomic>
#include <cstdint>
#include <thread>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "shared/futex_word.h"

namespace {

constexpr uint32_t caller_bit = 1, answer_bit = 2;

struct ping_pong {
    std::atomic<uint32_t> word{0}; // 1: the answering thread's turn; 0: the caller's; 2: stop
    std::thread answer;

    ping_pong()
        : answer([this] {
              for (;;) {
                  uint32_t w = word.load(std::memory_order_acquire);
                  if (w == 0) {
                      wait_for_change(word, 0, answer_bit);
                      continue;
                  }
                  if (w == 2)
                      return;
                  word.store(0, std::memory_order_release);
                  wake_waiters(word, caller_bit);
              }
          })
    {
    }
    ~ping_pong()
    {
        word.store(2, std::memory_order_release);
        wake_waiters(word, answer_bit);
        answer.join();
    }
    void round_trip()
    {
        word.store(1, std::memory_order_release);
        wake_waiters(word, answer_bit);
        while (word.load(std::memory_order_acquire) == 1)
            wait_for_change(word, 1, caller_bit);
    }
};

void bench_sleep_only(benchmark::State &state)
{
    const auto gap = static_cast<useconds_t>(state.range(0));
    for (auto _ : state)
        usleep(gap);
}

void bench_handoff(benchmark::State &state)
{
    const auto gap = static_cast<useconds_t>(state.range(0));
    ping_pong pp;
    for (auto _ : state) {
        if (gap > 0)
            usleep(gap);
        pp.round_trip();
    }
}

} // namespace

BENCHMARK(bench_sleep_only)->ArgName("gap_us")->Arg(4000)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(bench_handoff)->ArgName("gap_us")->Arg(0)->Arg(4000)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
