// All state of one channel, and the table of four channels.
//
// The context only composes parts, each declared by the code that owns it
// (docs/architecture.md has who writes which part on which thread): the
// set-up, which the channel's threads only read, and the parts they write. It is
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

// What the channel is set up with: derived once by the set-up entry points
// (eis_setup_mc, and eis_set_path_mc for the path before the first open),
// then only read, by every thread of the channel, as long as the channel
// lives. What changes from frame to frame (the tuning block, the focal
// length, the horizontal grid's rows) is state and lives outside.
struct channel_setup {
    int32_t channel;
    channel_callbacks callbacks;
    picture_geometry geometry;
    frame_timing timing;
    lens_lut lens;
    motion_setup gyro;
    path_config path; // chosen by eis_set_path_mc; a set-up leaves the filters (mode 0)
};

struct channel_context {
    channel_lifecycle life;
    eis_apply_info apply_info; // delivered with the descriptor to apply_warp_mc

    // Written by the generation thread (and its workers) from frame to frame.
    frame_input frame;
    motion_state motion;
    path_state path; // the controller's camera, look-ahead and output
    warp_state warp;
    window_state window;
    warp_output output;

    // Read by the vibration query without a lock, also during a set-up: the
    // wipe leaves it out, and set-up publishes into it (vibration_readout.h).
    vibration_readout vib_readout;

    // The set-up, read-only: a thread or stage that tries to write it does
    // not compile.
    const channel_setup &setup() const { return setup_; }

  private:
    channel_setup setup_;
    friend channel_setup &writable_setup(channel_context &ctx);
};

// The set-up for writing. Only the set-up entry points (init_warp_param,
// configure_path) call it, with the channel's threads not running, and test
// fixtures that play a set-up; scripts/check-includes.sh keeps the rest of
// src/ from naming it.
inline channel_setup &writable_setup(channel_context &ctx)
{
    return ctx.setup_;
}

extern channel_context channel_table[EIS_MAX_CHANNELS];

// The context of a channel number, or null for a number outside the table.
channel_context *find_channel(uint32_t channel);

// What the warp stages read of the channel for the current frame.
inline warp_inputs warp_inputs_of(const channel_context &ctx)
{
    const channel_setup &s = ctx.setup();
    return {s.lens, s.geometry, s.timing, ctx.frame, ctx.motion.rotation};
}

// Zero bytes over the whole context but vib_readout (set-up only, never
// while running).
void wipe_channel(channel_context &ctx);
