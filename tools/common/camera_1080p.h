/* The 1080p30 camera that the example, the determinism program, the
 * replay's defaults, the tests and the fuzz seeds start from: sensor,
 * pre-main and main picture 1920x1080 at 30 frames per second with 3 ms of
 * vertical blanking, a 1 kHz gyro of 16.4 counts per degree per second, an
 * equidistant lens of 3 mm on 2.0 x 2.0 um cells without binning, and an EIS
 * output of 1536x864 (the 0.8 crop: the margin the warp may move in), gravity
 * along axis 1, sensor type 0. Every other field is zero and every pointer
 * null: no tables and no callbacks.
 *
 * Plain C on the public header alone, so that C programs, the tools and the
 * tests all take this one record. */
#ifndef EIS_CAMERA_1080P_H
#define EIS_CAMERA_1080P_H

#include <stdint.h>
#include <string.h>

#include "eis_mc.h"

static inline eis_setup_info camera_1080p_record(uint8_t channel)
{
    eis_setup_info s;
    memset(&s, 0, sizeof s);
    s.gyro_lsb = 16.4;
    s.gyro_sample_rate = 1000;
    s.gravity_axis = 1;
    s.vin.width = 1920;
    s.vin.height = 1080;
    s.vin_bin.x = 1;
    s.vin_bin.y = 1;
    s.vin_cell.x = 2.0;
    s.vin_cell.y = 2.0;
    s.vin_frame_rate = 30.0;
    s.vin_vblank = 3.0;
    s.premain.width = 1920;
    s.premain.height = 1080;
    s.output.width = 1920;
    s.output.height = 1080;
    s.lens_focal_length = 3000;
    s.eis_output_width = 1536;
    s.eis_output_height = 864;
    s.channel_id = channel;
    return s;
}

#endif
