// What the warp stages read of a channel for one frame, all read-only: the
// lens, the camera set-up, the frame's input (focal length, tuning) and the
// rotation records that motion built. The channel lends them from its
// context.
#pragma once

#include "eis_mc.h"
#include "motion/rotation_records.h"
#include "shared/camera_setup.h"
#include "shared/frame_input.h"
#include "warp/lens_model.h"

struct warp_inputs {
    const lens_lut &lens;
    const picture_geometry &geometry;
    const frame_timing &timing;
    const frame_input &frame;
    const rotation_records &rotation;
};
