// Blocking waits on a 32-bit atomic word, by the Linux futex call: a thread
// sleeps in the kernel until another thread changes the word and wakes it,
// with no lock around the word. Each waiter names itself by a bit; a wake-up
// reaches only the waiters whose bit it names, so a thread is woken only by
// a change that concerns it.
#pragma once

#include <atomic>
#include <cstdint>

// Sleeps while `word` holds `seen`. Returns after a wake-up that names a bit
// of `waiter`, at once when the word no longer holds `seen`, or spuriously:
// callers load the word again and decide. The comparison and the sleep are
// one step in the kernel, so a change made after the caller's load followed
// by wake_waiters is never missed.
//
// A variable so that a harness that plays every thread on one thread can
// run the other threads' turns in place of the sleep.
extern void (*wait_for_change)(const std::atomic<uint32_t> &word, uint32_t seen, uint32_t waiter);

// Wakes every thread waiting on `word` whose waiter bit is in `waiters`.
// Call it after the change, never before.
void wake_waiters(const std::atomic<uint32_t> &word, uint32_t waiters);
