// Gyro integration: each sample's three rates, less a running bias, summed
// into yaw, pitch and rotate angles.
#pragma once

#include <cstdint>

#include "eis_mc.h"

struct frame_input;
struct motion_setup;
struct motion_state;
struct vibration_frequencies;

// Angles of one sample, radians, in the order yaw, pitch, rotate.
struct angle_triple {
    double yaw;
    double pitch;
    double rotate;
};

// The setup record's gyro calibration, copied at set-up.
struct sensor_calibration {
    float gyro_lsb;             // counts per degree per second
    int32_t gyro_sample_rate;   // Hz
    eis_gyro_sample gyro_shift; // zero offsets, counts; counter starts the detector
};

// Survives close and open; only a set-up clears it.
struct integrator_state {
    double yaw_bias; // running mean of (reading - shift), counts
    double pitch_bias;
    double rotate_bias;
    double yaw_angle; // radians
    double pitch_angle;
    double rotate_angle;
};

// What a frame is integrated with: taken at the top of the cycle, before
// the fetch, so that changes made during the fetch apply from the next frame.
struct integration_params {
    uint16_t filter_scale_yaw;
    uint16_t filter_scale_pitch;
    uint16_t filter_scale_rotate;
    double gyro_scale;
};

integration_params take_integration_params(const eis_tuning_block &tuning, double gyro_scale);

// The integrators the application may give in place of the built-in update,
// one per axis (null: built in). Chosen at set-up.
struct axis_integrators {
    eis_integrator_fn pitch_integrator;
    eis_integrator_fn yaw_integrator;
    eis_integrator_fn rotate_integrator;
};

// Integrates the frame's first sample_count samples of its statistics
// record into motion.samples.sample_angles, running the vibration detector
// on each sample when it is switched on (it writes motion.vib_state and the
// frequencies).
void integrate_samples(const frame_input &frame, const integration_params &params, const motion_setup &setup,
                       motion_state &motion, vibration_frequencies &frequencies);

// One axis's built-in update for one reading. D is the gyro scale as used.
void integrate_axis(double &bias, double &angle, int16_t reading, int16_t shift, uint16_t filter_scale,
                    double d);
