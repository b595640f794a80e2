// The motion part of a channel: what the motion stages keep from frame to
// frame and hand on. Set-up clears it (init_vibration_detector fills the
// detector's state); from then on only the generation thread writes it, and
// the window search and the warp read the rotation records it builds.
#pragma once

#include "motion/angle_smoothing.h"
#include "motion/gyro_integration.h"
#include "motion/rotation_records.h"
#include "motion/sample_selection.h"
#include "motion/vibration_detect.h"

// What the motion stages are set up with, written only by set-up: the gyro
// calibration, the vibration detector's configuration and the integrators
// the application chose.
struct motion_setup {
    sensor_calibration calibration;
    vibration_config vib_config;
    axis_integrators integrators;
};

struct motion_state {
    integrator_state integrator;
    motion_samples samples;
    rotation_records rotation;
    vibration_state vib_state;
    smoothing_rings smoothing; // the channel's recent record-0 angles
};
