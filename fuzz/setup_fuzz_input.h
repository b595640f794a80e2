// Layout of a setup_record_fuzz input, shared with the seed writer.
#pragma once

#include <cstdint>

// Bits of setup_fuzz_control::pointers.
constexpr uint8_t setup_hor_table = 1u << 0;
constexpr uint8_t setup_ver_table = 1u << 1;
constexpr uint8_t setup_heap = 1u << 2;
constexpr uint8_t setup_radius_table = 1u << 3;
constexpr uint8_t setup_matching_id = 1u << 4;   // channel_id := the channel set up
constexpr uint8_t setup_channel0_form = 1u << 5; // eis_setup instead of eis_setup_mc
constexpr uint8_t setup_null_record = 1u << 6;   // the record pointer itself is null

// Bits of setup_fuzz_control::callbacks.
constexpr uint8_t setup_apply_warp = 1u << 0;
constexpr uint8_t setup_apply_warp_mc = 1u << 1;
constexpr uint8_t setup_get_stat = 1u << 2;
constexpr uint8_t setup_get_stat_mc = 1u << 3;
constexpr uint8_t setup_pitch_integrator = 1u << 4;
constexpr uint8_t setup_yaw_integrator = 1u << 5;
constexpr uint8_t setup_rotate_integrator = 1u << 6;

// Bits of setup_fuzz_control::extra above the heap offset (bits 0-2, bytes
// past the block's aligned start): with setup_channel0_form, eis_setup's own
// callback arguments are given.
constexpr uint8_t setup_override_apply = 1u << 3;
constexpr uint8_t setup_override_stat = 1u << 4;

// Bit of setup_fuzz_control::channel: the byte, widened with ones, is the
// channel number (out of range); otherwise its low two bits are.
constexpr uint8_t setup_channel_raw = 1u << 7;

// Largest heap block handed over: more than the largest lens tables need,
// 8 * (65535 + 1 + 65535) bytes.
constexpr int32_t setup_heap_limit = 1 << 20;

// A window that a frame of the channel could publish, edges measured from
// the optical centre: it goes through the warp update as a frame's window
// would, after an accepted set-up.
struct setup_fuzz_window {
    int32_t width;
    int32_t height;
    double left;
    double top;
};
constexpr int setup_fuzz_windows = 2;

struct setup_fuzz_control {
    uint8_t channel;
    uint8_t pointers;
    uint8_t callbacks;
    uint8_t extra;
    uint32_t enable; // passed to eis_enable_mc
};
