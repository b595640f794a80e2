// The warp generation thread: one cycle per statistics record.
#pragma once

#include <cstdint>

#include "channel/channel_context.h"

void *thread_generate_warp_vector(void *context);

// One cycle of the loop: fetch, hand-over, motion, and the next warp when
// warp output is enabled.
void run_frame_cycle(channel_context &ctx);

// The frame's rotation records: the sample selection by sensor type, the
// records built from the selected triples, then update_angle_param.
void is_eis_data_ready(channel_context &ctx);

// Smooths the frame's records against the library-wide average path (when
// the tuning block's smooth_window is not 0) and logs record 0's angles.
void update_angle_param(channel_context &ctx);

// Finds the frame's window into ctx.window.unaligned_input: the coverage
// test, the workers' pass, the window over their bounds.
search_result find_input(channel_context &ctx);

// The warp work of one cycle: the search, then the programming steps or the
// default window.
void run_warp_work(channel_context &ctx);

// The number of samples of a record that the buffers can take: the low 16
// bits of the record's count, limited to the 56 samples it holds (logged).
uint16_t usable_sample_count(const channel_context &ctx, uint32_t record_count);

// The line printed for a worker whose join failed; code is the join's error.
void report_failed_join(const char *which, pthread_t handle, int code);
