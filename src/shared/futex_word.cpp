#include "shared/futex_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace {

// The kernel compares and sleeps on the word's plain 32 bits.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is 32 bits");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the futex word is a plain word");

long futex(const std::atomic<uint32_t> &word, int op, uint32_t value, uint32_t mask)
{
    // The word is only compared by the kernel, never written.
    auto *address = const_cast<uint32_t *>(reinterpret_cast<const volatile uint32_t *>(&word));
    return syscall(SYS_futex, address, op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, mask);
}

void futex_wait_for_change(const std::atomic<uint32_t> &word, uint32_t seen, uint32_t waiter)
{
    // EAGAIN (the word changed), EINTR (a signal) and a wake-up all return;
    // the caller looks at the word again.
    futex(word, FUTEX_WAIT_BITSET, seen, waiter);
}

} // namespace

void (*wait_for_change)(const std::atomic<uint32_t> &, uint32_t, uint32_t) = futex_wait_for_change;

void wake_waiters(const std::atomic<uint32_t> &word, uint32_t waiters)
{
    futex(word, FUTEX_WAKE_BITSET, INT_MAX, waiters);
}
