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
#include "motion/rotation_records.h"
#include "motion/sample_selection.h"
#include "motion/vibration_detect.h"
#include "shared/frame_window.h"
#include "warp/lens_model.h"
#include "warp/table_grid.h"
#include "warp/warp_point.h"
#include "window/input_window.h"

// Camera and picture geometry derived at set-up.
struct picture_geometry {
    bool wide_picture;     // VIN or main width above 1920
    float focal_length_px; // replaced when the statistics exchange delivers a focal length
    float opt_center_x;    // pre-main pixels
    float opt_center_y;
    frame_window premain_size;    // edges from the optical centre
    frame_window main_size;       // edges from its own centre
    frame_window eis_output_size; // edges from its own centre
    float output_scale_x;         // EIS output width / main width
    float output_scale_y;
    double premain_height;
    double gyro_scale;  // counts per radian per sample
    float pixel_size_x; // micrometres on the sensor per VIN pixel
    float pixel_size_y;
    float focal_length_um;
};

// Readout timing of the sensor and the per-frame timing of the last record.
struct frame_timing {
    int32_t vin_height;
    uint8_t sensor_type; // 0, 1 or 2
    int8_t sample_shift; // from the extended statistics callback
    double frame_period_ms;
    double vblank_ms;
    double row_time_ms;
    double frame_time_ms; // exposure time delivered with the last record
};

// The callbacks chosen at set-up: exactly one warp and one statistics form.
struct channel_callbacks {
    eis_apply_warp_fn apply_warp;
    eis_apply_warp_mc_fn apply_warp_mc;
    eis_get_stat_fn get_stat;
    eis_get_stat_mc_fn get_stat_mc;
    eis_integrator_fn pitch_integrator;
    eis_integrator_fn yaw_integrator;
    eis_integrator_fn rotate_integrator;
};

// Results of the two vertical coordinate workers.
struct worker_results {
    frame_window top_half_bounds;
    frame_window bottom_half_bounds;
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
    vibration_state vib_state;

    // Statistics record the callback fills, and the low 16 bits of its count
    // (limited to the 56 samples the buffers hold).
    eis_stat_record stat;
    uint16_t sample_count;
    integrator_state integrator;
    motion_samples samples;
    rotation_records rotation;

    window_state window;
    worker_results workers;
    warp_point_grid hor_points;
    warp_point_grid ver_points;
    ideal_point_cache ideal_points;

    // Read by the vibration query without a lock, also during a set-up: the
    // wipe leaves it out, and set-up publishes into it (vibration_readout.h).
    vibration_readout vib_readout;
};

extern channel_context channel_table[EIS_MAX_CHANNELS];

// The context of a channel number, or null for a number outside the table.
channel_context *find_channel(uint32_t channel);

// Zero bytes over the whole context but vib_readout (set-up only, never
// while running).
void wipe_channel(channel_context &ctx);

// Re-initialises the two working point grids from the fitted table grids.
void reset_warp_points(channel_context &ctx);
