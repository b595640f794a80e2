// The lifecycle part of a channel: its flags, threads, locks, the warp
// hand-over between the generation and apply threads, and the vertical
// coordinate workers' handshake word. Only src/channel/ reads or writes it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// Bits of channel_lifecycle::flags.
constexpr uint32_t flag_running = 1u << 0;
constexpr uint32_t flag_set_up = 1u << 1;
constexpr uint32_t flag_warp_enabled = 1u << 2;

// Bits of channel_lifecycle::worker_handshake.
constexpr uint32_t handshake_top_job = 1u << 0;
constexpr uint32_t handshake_bottom_job = 1u << 1;
constexpr uint32_t handshake_top_stopped = 1u << 2;
constexpr uint32_t handshake_bottom_stopped = 1u << 3;
constexpr uint32_t handshake_jobs = handshake_top_job | handshake_bottom_job;
constexpr uint32_t handshake_stopped = handshake_top_stopped | handshake_bottom_stopped;

struct channel_lifecycle {
    std::atomic<uint32_t> flags;
    pthread_t gen_thread;
    pthread_t apply_thread;
    pthread_t top_half_thread;
    pthread_t bottom_half_thread;
    pthread_mutex_t lifecycle_lock;
    pthread_mutex_t flags_lock;
    pthread_mutex_t handover_lock;
    pthread_cond_t warp_applied_cond;
    pthread_cond_t warp_ready_cond;
    bool warp_ready;   // guarded by handover_lock
    bool warp_applied; // guarded by handover_lock
    std::atomic<uint32_t> worker_handshake;
};

inline bool has_flag(const channel_lifecycle &life, uint32_t bit)
{
    return (life.flags.load(std::memory_order_acquire) & bit) != 0;
}
inline void set_flag(channel_lifecycle &life, uint32_t bit)
{
    life.flags.fetch_or(bit);
}
inline void clear_flag(channel_lifecycle &life, uint32_t bit)
{
    life.flags.fetch_and(~bit);
}

// True while either worker's stopped bit is set: the channel is stopping.
inline bool channel_stopping(const channel_lifecycle &life)
{
    return (life.worker_handshake.load(std::memory_order_acquire) & handshake_stopped) != 0;
}
