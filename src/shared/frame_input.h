// The frame's input: what the statistics fetch delivered for the current
// frame, and the tuning block the frame runs with. The generation thread's
// fetch writes it; the adaptive filter rewrites the tuning block's filter
// scales; motion and warp only read it. Set-up fills the starting values
// (the set-up tuning, the lens's focal length), which stay until a fetch
// replaces them.
#pragma once

#include <cstdint>

#include "eis_mc.h"

struct frame_input {
    eis_stat_record stat;  // the record the statistics callback filled
    uint16_t sample_count; // low 16 bits of its count, at most the 56 it holds
    double frame_time_ms;  // exposure time delivered with the record
    int8_t sample_shift;   // from the extended statistics callback, else 0
    float focal_length_px; // replaced when the control record delivers a focal length
    float focal_length_um; // the same, in micrometres on the sensor
    eis_tuning_block
        tuning; // set-up's, then the control record's; the adaptive filter sets its filter scales
};
