// Angle smoothing: the recent record-0 angles of every smoothing channel,
// averaged over a window of frames, are taken off each frame's records.
//
// The rings exist once for the whole library and are shared by all channels
// under one lock. They are allocated on first use with room for the largest
// window (255 frames) and never freed, so a window that grows later indexes
// slots that are still zero instead of running past the ring.
#pragma once

#include <cstddef>

#include "eis_mc.h"
#include "motion/rotation_records.h"

// Largest window a tuning block can ask for.
constexpr size_t smooth_ring_capacity = 255;

// Writes record 0 into the rings and subtracts the weighted average from
// every record. Leaves the records alone when the rings cannot be allocated.
void smooth_rotation_records(const eis_tuning_block &tuning, rotation_records &rotation);

// Logistic weight of the subtracted average m with steepness k: close to 1
// well below 2 radians, 1/2 at 2, falling toward 0 above.
double smoothing_factor(double m, double steepness);

// For tests: the rings' contents and index, and a way to start over.
struct smoothing_snapshot {
    bool allocated;
    int index;
    double pitch[smooth_ring_capacity];
    double yaw[smooth_ring_capacity];
    double rotate[smooth_ring_capacity];
};
void read_smoothing_state(smoothing_snapshot &out);
void reset_smoothing_state_for_test();
