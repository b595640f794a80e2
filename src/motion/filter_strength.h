// Adaptive gyro filters: the faster a direction vibrates, the shorter its
// bias tracker.
#pragma once

#include <cstdint>

#include "eis_mc.h"
#include "motion/vibration_detect.h"

// Filter scale for a detected frequency f (Hz); default_scale at 2 Hz or less.
uint16_t filter_scale_for_frequency(float f, uint16_t default_scale);

// Sets the tuning block's three filter scales from the detected frequencies
// when adaptive filtering and vibration detection are both on.
// Channel numbers the log line.
void smart_inter_param_by_freq(const vibration_config &config, const vibration_frequencies &frequencies,
                               int32_t channel, eis_tuning_block &tuning);
