// The camera as set-up describes it: picture geometry and sensor timing.
// Set-up writes them and nothing else does; what changes from frame to frame
// (exposure, sample shift, focal length) is the frame's input
// (shared/frame_input.h).
#pragma once

#include <cstdint>

#include "shared/frame_window.h"

// Camera and picture geometry derived at set-up.
struct picture_geometry {
    bool wide_picture;     // VIN or main width above 1920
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
};

// Readout timing of the sensor.
struct frame_timing {
    int32_t vin_height;
    uint8_t sensor_type; // 0, 1 or 2
    double frame_period_ms;
    double vblank_ms;
    double row_time_ms;
};
