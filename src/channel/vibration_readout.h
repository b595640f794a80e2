// What eis_get_vibrate_frequency_mc reads: the detection switch and the three
// frequencies of a channel, read without a lock, also while a set-up of the
// same channel runs.
//
// The readout sits in the channel context but outside what a set-up wipes,
// and it holds two copies. The generation thread's detector writes the
// frequencies of the copy in force. A set-up writes the detection switch it
// leaves, and frequencies of 0, into the other copy and then puts that copy
// in force. A query therefore sees the channel either as it was before a
// set-up or as the set-up left it, never a mixture, and never waits for a
// set-up: only a query that overlaps two whole set-ups (its copy is written
// again) reads once more.
#pragma once

#include <atomic>
#include <cstdint>

#include "motion/vibration_detect.h"

struct vibration_copy {
    std::atomic<uint32_t> sequence; // odd while a set-up writes this copy
    std::atomic<bool> detect;
    vibration_frequencies frequencies;
};

struct vibration_readout {
    std::atomic<uint32_t> in_force; // index of the copy in force
    vibration_copy copies[2];
};

// The frequencies of the copy in force, which the detector updates and the
// adaptive filter reads, on the generation thread.
vibration_frequencies &current_frequencies(vibration_readout &readout);

// Called once at the end of every set-up that got as far as initialising the
// channel, successful or not: detect is the switch it leaves. Set-ups of one
// channel must not overlap, and the channel's threads must not be running.
void publish_vibration_setup(vibration_readout &readout, bool detect);

// The query: false when detection is off; otherwise true with the three
// frequencies (pitch, yaw, rotate), each as the detector last stored it.
bool read_vibration(const vibration_readout &readout, float (&frequencies)[vib_direction_count]);
