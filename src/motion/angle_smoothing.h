// Angle smoothing: the recent record-0 angles of a channel, averaged over a
// window of frames, are taken off each frame's records.
//
// Each channel has its own rings, in its motion state: two channels that
// smooth at once never average each other's angles, and a set-up (which
// wipes the channel) starts from empty rings. They have room for the largest
// window (255 frames), so a window that grows later reads slots that are
// still zero instead of running past the ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eis_mc.h"
#include "motion/rotation_records.h"

// Largest window a tuning block can ask for.
constexpr size_t smooth_ring_capacity = 255;

// Zero bytes are empty rings with the index at slot 0.
struct smoothing_rings {
    double pitch[smooth_ring_capacity];
    double yaw[smooth_ring_capacity];
    double rotate[smooth_ring_capacity];
    int32_t index; // next slot to write, shared by the three rings
};

// Writes record 0 into the rings and subtracts the weighted average from
// every record.
void smooth_rotation_records(const eis_tuning_block &tuning, smoothing_rings &rings,
                             rotation_records &rotation);

// Logistic weight of the subtracted average m with steepness k: close to 1
// well below 2 radians, 1/2 at 2, falling toward 0 above.
double smoothing_factor(double m, double steepness);
