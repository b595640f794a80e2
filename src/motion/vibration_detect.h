// Vibration detection: per direction, the sign changes of the gyro rate
// between two reports give the frequency of a swing; the gravity axis check
// of set-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "eis_mc.h"
#include "motion/gyro_integration.h"

// Directions in the detector's order.
enum vib_direction { vib_pitch = 0, vib_yaw = 1, vib_rotate = 2, vib_direction_count = 3 };

struct vibration_config {
    bool vibration_detect;
    uint8_t vib_count_threshold;
    float vib_level_threshold; // radians
};

struct vibration_state {
    int8_t rate_sign[vib_direction_count];
    uint32_t report_counter[vib_direction_count];
    uint32_t crossings[vib_direction_count];
    uint32_t still_samples[vib_direction_count];
    uint32_t same_sign_runs[vib_direction_count];
    int8_t angle_sign[vib_direction_count];
};

// The current frequency of each direction, Hz (0 when none). Read by the
// application's threads without a lock while the generation thread writes
// them: each is stored and loaded as one 32-bit value.
struct vibration_frequencies {
    std::atomic<float> vib_freq[vib_direction_count];
};

// Logs the gravity axis and rejects (logs only) values other than 0, 1, 2.
// Returns 0 for a valid axis, -1 otherwise; set-up goes on either way.
int32_t filter_setup(int32_t gravity_axis);

// Detector configuration, calibration and start state from a setup record.
// The frequencies start at 0 where the channel keeps them (set-up).
void init_vibration_detector(vibration_config &config, sensor_calibration &calibration,
                             vibration_state &state, const eis_setup_info &setup);

// One sample: its rates against the dead band, and an estimate at each sign
// change, which may set a direction's frequency. angles is the sample's
// integrated triple.
void detect_vibration(const vibration_config &config, const sensor_calibration &calibration,
                      vibration_state &state, vibration_frequencies &frequencies,
                      const eis_gyro_sample &sample, const angle_triple &angles);

inline float vib_frequency(const vibration_frequencies &frequencies, vib_direction d)
{
    return frequencies.vib_freq[d].load(std::memory_order_relaxed);
}
