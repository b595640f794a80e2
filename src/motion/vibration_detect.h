// Vibration detection: per-direction sign-change counting of the gyro rate,
// and the gravity axis check of set-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "eis_mc.h"

// Directions in the detector's order.
enum vib_direction { vib_pitch = 0, vib_yaw = 1, vib_rotate = 2, vib_direction_count = 3 };

struct vibration_config {
    bool vibration_detect;
    uint8_t vib_count_threshold;
    float vib_level_threshold;               // radians
    float gyro_lsb;                          // counts per degree per second
    int32_t gyro_sample_rate;                // Hz
    int16_t gyro_shift[vib_direction_count]; // pitch (y), yaw (z), rotate (x)
};

struct vibration_state {
    int8_t rate_sign[vib_direction_count];
    uint32_t report_counter[vib_direction_count];
    uint32_t crossings[vib_direction_count];
    uint32_t still_samples[vib_direction_count];
    uint32_t same_sign_runs[vib_direction_count];
    int8_t angle_sign[vib_direction_count];
    // Read by the application's threads without a lock while the generation
    // thread writes them: each is stored and loaded as one 32-bit value.
    std::atomic<float> vib_freq[vib_direction_count];
};

// Logs the gravity axis and rejects (logs only) values other than 0, 1, 2.
// Returns 0 for a valid axis, -1 otherwise; set-up goes on either way.
int32_t filter_setup(int32_t gravity_axis);

// Detector configuration and start state from a setup record.
void init_vibration_detector(vibration_config &config, vibration_state &state, const eis_setup_info &setup);
