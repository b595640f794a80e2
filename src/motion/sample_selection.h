// Rolling-shutter sample selection: which of the frame's per-sample angles
// describe its rows, first row first, by the sensor's readout type.
#pragma once

#include <cstdint>

#include "eis_mc.h"
#include "motion/gyro_integration.h"

struct frame_input;
struct frame_timing;

struct motion_samples {
    angle_triple sample_angles[EIS_MAX_SAMPLES];   // this frame, one per sample
    angle_triple previous_angles[EIS_MAX_SAMPLES]; // the last frame of type 0 or 2
    uint16_t prev_sample_count;
    angle_triple selected_angles[EIS_MAX_SAMPLES]; // the list for the rotation records
    int32_t selected_count;
};

// The selection for sensor types 0, 1 and 2 from the frame's first
// frame.sample_count samples into samples.selected_angles, by its exposure
// time and sample shift; false for any other type. The channel number is for
// the log line.
bool get_gyro_sample_in_rs_linear(const frame_timing &timing, const frame_input &frame, int32_t channel,
                                  motion_samples &samples);

// Sample index of a computed value: truncated toward zero, negative values
// as 0, reduced modulo 256.
uint8_t sample_index(double v);

// Rounds up or down to the next integer unless v lies within 1e-6 of one.
int64_t tolerant_round(double v);
