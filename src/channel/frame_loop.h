// The warp generation thread: one cycle per statistics record.
#pragma once

#include <cstdint>

#include "channel/channel_context.h"

void *thread_generate_warp_vector(void *context);

// One cycle of the loop, with the whole context: fetch, hand-over, motion,
// and the next warp when warp output is enabled.
void run_frame_cycle(channel_context &ctx);

// The delivery released at a cycle's fetch. The apply thread may be inside
// the warp callback until it reports the delivery done, so the cycle writes
// the descriptor, the tables and the apply record only after delivery_done()
// has returned true, and calls it before the cycle ends on every path.
struct pending_delivery {
    channel_lifecycle &life;
    bool waited = false;
    bool delivered = false;
};

// Waits for the delivery once (later calls return the same): true when it
// was reported done, false when a close ended the wait.
bool delivery_done(pending_delivery &delivery);

// The part of a cycle after the integration when the path controller is on:
// the controller's step, then the warp of the frame it planned, if any,
// with the planned frame's tag.
void run_path_cycle(channel_context &ctx, uint32_t tag, pending_delivery &delivery);

// The frame's rotation records into motion.rotation: the sample selection
// by sensor type, the records built from the selected triples, then
// update_angle_param.
void is_eis_data_ready(const frame_timing &timing, const picture_geometry &g, const frame_input &frame,
                       int32_t channel, motion_state &motion);

// Smooths the frame's records against the channel's average path in rings
// (when the tuning block's smooth_window is not 0) and logs record 0's angles.
void update_angle_param(const eis_tuning_block &tuning, int32_t channel, smoothing_rings &rings,
                        rotation_records &rotation);

// Finds the frame's window into win.unaligned_input: the coverage test, the
// workers' pass (their bounds land in halves), the window over their bounds.
search_result find_input(const warp_inputs &in, channel_lifecycle &life, worker_results &halves,
                         window_state &win);

// What the search found into the warp: the programming steps or the default
// window (nothing for a search stopped by a close).
void publish_warp(search_result found, const warp_inputs &in, warp_state &warp, window_state &win,
                  warp_output &out);

// The warp work of one cycle: the search, then publish_warp.
void run_warp_work(const warp_inputs &in, channel_lifecycle &life, warp_state &warp, window_state &win,
                   warp_output &out);

// The number of samples of a record that the buffers can take: the low 16
// bits of the record's count, limited to the 56 samples it holds (logged
// with the channel number).
uint16_t usable_sample_count(int32_t channel, uint32_t record_count);

// The line printed for a worker whose join failed; code is the join's error.
void report_failed_join(const char *which, pthread_t handle, int code);
