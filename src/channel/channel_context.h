// All state of one channel, and the table of four channels.
//
// The context only composes parts, each declared by the code that owns it
// (docs/architecture.md has who writes which part on which thread). It is
// wiped (zero bytes) at the start of every set-up and never by close or
// open, so everything the stages keep between frames survives a close and a
// re-open.
#pragma once

#include <cstdint>

#include "channel/lifecycle.h"
#include "channel/vibration_readout.h"
#include "eis_mc.h"
#include "motion/camera_path.h"
#include "motion/motion_state.h"
#include "shared/camera_setup.h"
#include "shared/frame_input.h"
#include "warp/lens_model.h"
#include "warp/warp_inputs.h"
#include "warp/warp_state.h"
#include "window/input_window.h"
#include "window/warp_update.h"

// The callbacks chosen at set-up: exactly one warp and one statistics form.
struct channel_callbacks {
    eis_apply_warp_fn apply_warp;
    eis_apply_warp_mc_fn apply_warp_mc;
    eis_get_stat_fn get_stat;
    eis_get_stat_mc_fn get_stat_mc;
};

struct channel_context {
    channel_lifecycle life;
    int32_t channel;
    channel_callbacks callbacks;
    eis_apply_info apply_info; // delivered with the descriptor to apply_warp_mc

    // Set-up constants.
    picture_geometry geometry;
    frame_timing timing;
    lens_lut lens;
    motion_setup gyro;

    // Written by the generation thread (and its workers) from frame to frame.
    frame_input frame;
    motion_state motion;
    camera_path path; // chosen by eis_set_path_mc; a set-up leaves the filters (mode 0)
    warp_state warp;
    window_state window;
    warp_output output;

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
    return {ctx.lens, ctx.geometry, ctx.timing, ctx.frame, ctx.motion.rotation};
}

// Zero bytes over the whole context but vib_readout (set-up only, never
// while running).
void wipe_channel(channel_context &ctx);
