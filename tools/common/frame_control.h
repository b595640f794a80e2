// What the application hands the library with every frame through the
// tuning block of the statistics callback's control record, beyond the
// set-up: the adaptive filter switch (which a set-up cannot set) and the
// margin-aware filter policy.
//
// A set-up file carries it as one block beside the record's keys
// (setup_file.h):
//
//   "frame_control": {
//     "adaptive_filter": true,
//     "margin_policy": {"short_scale": 16, "start": 0.3, "full": 0.9, "gain_step": 0.1, "lead": 4}
//   }
//
// Margin policy. Let u be the share of the margin the input window uses
// (yaw reads the horizontal margin, pitch the vertical one, rotate the
// larger; after a default window, the window having left the picture, u is
// 1), looked `lead` frames ahead at its last rate of change, so that a pan
// that eats the margin fast is answered before the window gets there; t is
// that share mapped from [start, full] onto [0, 1]. Then, per axis:
//
// - the filter scale falls geometrically from the set-up's (the long one)
//   to short_scale as t grows, so that the correction stops building lag
//   against a pan;
// - the correction fades: the angle smoothing runs over a window of one
//   frame, which takes gain x the angle off the angle, and the gain follows
//   t at most gain_step per frame, so the window glides back towards the
//   centre while the camera's turn shows through;
// - once faded out completely, the axis's angle is cleared (a filter scale
//   of 0 for one frame clears angle and bias), so that when t falls again
//   and the correction fades back in, it starts from the centre. A shorter
//   bias filter alone cannot bring the window back: the lag it has built
//   up stays in the angle until the pan ends.
//
// Steady shots keep the long filters and the whole correction, so they are
// held still; pans are followed before the window runs out of picture. A
// set-up that smooths keeps its own smoothing: the policy then changes the
// filter scales only. The policy is causal: it sees the last warp delivered
// before each fetch.
#pragma once

#include <cstdint>
#include <string>

#include "eis_mc.h"

struct margin_policy_settings {
    bool enabled = false;
    double short_scale = 16.0; // filter scale at full use of the margin, >= 1
    double start = 0.3;        // margin share below which the long scales hold, 0 <= start < full
    double full = 0.9;         // margin share from which the short scale holds, <= 1
    double gain_step = 0.1;    // largest change of the fade per frame, > 0
    double lead = 0.0;         // frames the margin share is looked ahead, 0 .. 30
};

struct frame_control_settings {
    bool adaptive_filter = false;
    margin_policy_settings policy;
};

// The set-up file's top-level key for these settings.
constexpr const char *frame_control_key = "frame_control";

// Share of the margin the window of a delivered warp uses, per direction:
// 0 for a window at rest in the centre of the picture, 1 for one that
// touches the edge (or a default window, whose tables are off).
struct margin_use {
    double horizontal = 0.0;
    double vertical = 0.0;
};
margin_use window_margin_use(const warp_descriptor &warp, const eis_setup_info &setup);

// The per-frame control of one channel. Not thread-safe on its own: the
// replay calls it under its own lock.
class frame_control {
  public:
    frame_control(const frame_control_settings &settings, const eis_setup_info &setup);

    // Edits the tuning block the library copied into the control record.
    void before_fetch(eis_tuning_block &tuning);
    // Sees each warp as it is delivered.
    void after_warp(const warp_descriptor &warp);

    bool active() const { return settings_.adaptive_filter || settings_.policy.enabled; }

  private:
    frame_control_settings settings_;
    eis_setup_info setup_;
    double long_scale_[3]; // yaw, pitch, rotate
    double fade_[3] = {0, 0, 0}; // the smoothing gain handed over with the last frame
    bool cleared_[3] = {false, false, false}; // angle cleared since the axis last faded out
    margin_use use_;
    margin_use last_use_; // the share one warp before, for its rate of change
};
