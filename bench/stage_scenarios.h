// The scenarios the stage benchmarks run on, set up on channel 0 as a camera
// would, with each frame's motion stages run before the warp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/channel_context.h"

struct picture {
    int32_t width;
    int32_t height;
};

// What a benchmark runs on: the picture, the samples per frame (the
// rotation records follow them) and the motion.
struct scenario {
    picture size;
    int samples_per_frame; // at 30 frames per second
    bool synthetic;        // a fast sinusoidal shake instead of hero5.csv
};

// Index = the benchmarks' scenario argument. Sensor type 0 with 3 ms
// blanking: 33 samples and a 10 ms exposure give 31 records, 56 samples and
// an exposure within the blanking give all 56.
extern const scenario stage_scenarios[6];

// Channel 0 set up for the scenario, which becomes the current one.
channel_context &set_up(const scenario &sc);

// Makes sc the current scenario without setting it up; false when its
// trace (../shared/data/gyro/hero5.csv) is missing.
bool have_trace(const scenario &sc);

// The current scenario's samples per frame, frames and exposure.
int samples_per_frame();
size_t frame_count();
double exposure_ms();

// The frame's statistics record from the current scenario's trace.
void fill_record(eis_stat_record &stat, size_t frame);

// Fills the frame's record and integrates its samples.
void integrate_frame(channel_context &ctx, size_t frame);

// Runs the motion stages of a frame so that the window stages see real
// rotation records.
void prepare_frame(channel_context &ctx, size_t frame);
