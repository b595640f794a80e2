// Turns an accepted setup record into a ready channel context.
#pragma once

#include <cstdint>

#include "channel/channel_context.h"

// Wipes the context and derives everything the channel's threads need, then
// publishes the detection switch and zero frequencies to the vibration
// query. Non-null apply_warp / get_stat override the record's callbacks.
// Returns 0, or -1 (logged) when the record cannot be used; the context is
// wiped then.
int32_t init_warp_param(uint32_t channel, const eis_setup_info &setup, eis_apply_warp_fn apply_warp,
                        eis_get_stat_fn get_stat);

// Chooses exactly one warp and one statistics callback. Returns 0, or -1
// (logged with the channel number) when either is missing.
int32_t init_eis_call_back(channel_callbacks &cb, int32_t channel, const eis_setup_info &setup,
                           eis_apply_warp_fn apply_warp, eis_get_stat_fn get_stat);

// The tuning block of a new set-up: defaults, then the record's overrides.
eis_tuning_block initial_tuning(const eis_setup_info &setup);

// The record's optical centre, a coordinate within 1e-6 of 0 replaced by the
// middle of the pre-main picture (integer half).
eis_point_f effective_optical_center(const eis_setup_info &setup);
// The centre (x, y) leaves room for half the EIS output window on every side
// within the pre-main picture (sums in float, comparisons in double).
bool optical_center_valid(const eis_setup_info &setup, float x, float y);
// A window of the given size around its own centre (integer halves).
frame_window centred_window(int32_t width, int32_t height);
// Counts of a reading held for one sample that turn the camera by a radian:
// gyro_sample_rate x gyro_lsb / (pi / 180), pi the float 3.1415925.
double gyro_counts_per_radian(const eis_setup_info &setup);
