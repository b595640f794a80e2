// Layout of a frame_fuzz input, shared with the seed writer: one
// frame_fuzz_camera, then statistics records until the input ends. Each
// record is a frame_fuzz_record followed by the parts its flags announce, in
// this order: an eis_tuning_block, a frame_fuzz_steps, then either a
// frame_fuzz_wave or one frame_fuzz_sample per sample the library will read
// (the low 16 bits of sample_count, at most 56).
#pragma once

#include <cstdint>

// Bits of frame_fuzz_camera::options.
constexpr uint8_t frame_stat_mc = 1u << 0;     // eis_get_stat_mc, else eis_get_stat
constexpr uint8_t frame_warp_mc = 1u << 1;     // eis_apply_warp_mc, else eis_apply_warp
constexpr uint8_t frame_integrators = 1u << 2; // the record's three integrator callbacks
constexpr uint8_t frame_enable = 1u << 3;      // warp output on from the start
constexpr uint8_t frame_no_tables = 1u << 4;   // hor_table and ver_table null (set-up refuses it)

// Number of entries of the geometry table of frame_fuzz.cpp; the camera's
// geometry byte is taken modulo this.
constexpr uint8_t frame_geometry_count = 8;

struct frame_fuzz_camera {
    uint8_t channel; // low two bits
    uint8_t options;
    uint8_t sensor_type; // the record's byte; the library keeps bits 0-2
    uint8_t geometry;
    uint8_t lens_mode; // 1 selects the radius table
    uint8_t smooth_window;
    uint8_t smooth_steepness[3]; // pitch, yaw, rotate
    uint8_t vibration_detect;
    uint8_t vib_count_threshold;
    uint8_t reserved;
    uint16_t filter_flags;
    uint16_t filter_scale[3]; // pitch, yaw, rotate
    uint16_t lens_radius_count;
    int16_t gyro_shift[3]; // x, y, z
    uint32_t shift_counter;
    int32_t gravity_axis;
    int32_t gyro_sample_rate;
    int32_t lens_focal_length;
    float vib_level_threshold;
    float smooth_gain[3]; // pitch, yaw, rotate
    float lens_fov;
    float radius_step; // radius table: r[i] = i * step + i * i * curve
    float radius_curve;
    float opt_center_x;
    float opt_center_y;
    double gyro_lsb;
    double vin_frame_rate;
    double vin_vblank;
};

// Bits of frame_fuzz_record::flags.
constexpr uint8_t record_fetch_fails = 1u << 0;   // the callback returns -1, nothing follows
constexpr uint8_t record_toggle_enable = 1u << 1; // eis_enable_mc flips warp output first
constexpr uint8_t record_tuning = 1u << 2;        // an eis_tuning_block follows (extended form)
constexpr uint8_t record_steps = 1u << 3;         // a frame_fuzz_steps follows
constexpr uint8_t record_wave = 1u << 4;          // a frame_fuzz_wave instead of samples

struct frame_fuzz_record {
    uint8_t flags;
    int8_t sample_shift;
    uint16_t reserved;
    uint32_t sample_count; // as the record carries it
    float frame_time_ms;
    uint32_t focal_length;
};

// What each integrator callback adds to its angle per sample from now on.
struct frame_fuzz_steps {
    double pitch;
    double yaw;
    double rotate;
};

// A square wave of the given amplitude on the axes of axis_mask (bit 0 x,
// bit 1 y, bit 2 z), half_period samples per half, continuing over records.
struct frame_fuzz_wave {
    int16_t amplitude;
    uint8_t half_period;
    uint8_t axis_mask;
};

struct frame_fuzz_sample {
    uint16_t counter_step; // added to the running sample counter
    int16_t gyro_x;
    int16_t gyro_y;
    int16_t gyro_z;
};
