// All state of one channel, and the table of four channels.
//
// The context is wiped (zero bytes) at the start of every set-up and never
// by close or open, so everything the stages keep between frames survives a
// close and a re-open. Each group is declared next to the code that owns it.
#pragma once

#include <cstdint>

#include "channel/lifecycle.h"
#include "channel/vibration_readout.h"
#include "eis_mc.h"
#include "motion/gyro_integration.h"
#include "motion/motion_state.h"
#include "motion/rotation_records.h"
#include "motion/sample_selection.h"
#include "motion/vibration_detect.h"
#include "shared/camera_setup.h"
#include "shared/frame_window.h"
#include "warp/lens_model.h"
#include "warp/table_grid.h"
#include "warp/warp_inputs.h"
#include "warp/warp_point.h"
#include "window/input_window.h"
#include "window/warp_update.h"

// The callbacks chosen at set-up: exactly one warp and one statistics form.
struct channel_callbacks {
    eis_apply_warp_fn apply_warp;
    eis_apply_warp_mc_fn apply_warp_mc;
    eis_get_stat_fn get_stat;
    eis_get_stat_mc_fn get_stat_mc;
    axis_integrators integrators;
};

struct channel_context {
    channel_lifecycle life;
    int32_t channel;

    eis_tuning_block tuning;
    channel_callbacks callbacks;
    frame_timing timing;
    picture_geometry geometry;

    table_grid ver_grid;
    table_grid hor_grid;
    int16_t *hor_table;
    int16_t *ver_table;
    warp_descriptor descriptor;
    eis_apply_info apply_info;

    lens_lut lens;
    sensor_calibration calibration;
    vibration_config vib_config;

    // Statistics record the callback fills, and the low 16 bits of its count
    // (limited to the 56 samples the buffers hold).
    eis_stat_record stat;
    uint16_t sample_count;
    motion_state motion;

    window_state window;
    worker_results workers;
    warp_state warp;

    // Read by the vibration query without a lock, also during a set-up: the
    // wipe leaves it out, and set-up publishes into it (vibration_readout.h).
    vibration_readout vib_readout;
};

extern channel_context channel_table[EIS_MAX_CHANNELS];

// The context of a channel number, or null for a number outside the table.
channel_context *find_channel(uint32_t channel);

// What the warp stages read of the channel for the current frame.
inline warp_inputs warp_inputs_of(const channel_context &ctx)
{
    return {ctx.lens, ctx.geometry, ctx.timing, ctx.tuning, ctx.motion.rotation};
}

// Where the window programming writes its results.
inline warp_output warp_output_of(channel_context &ctx)
{
    return {ctx.descriptor, ctx.hor_table, ctx.ver_table};
}

// Zero bytes over the whole context but vib_readout (set-up only, never
// while running).
void wipe_channel(channel_context &ctx);

// Re-initialises the two working point grids from the fitted table grids.
void reset_warp_points(channel_context &ctx);
