// Exposure blur of a rendered clip (eis-render --blur-ms): a real sensor
// integrates each row's light over its exposure, which ends at the row's
// readout, so a turning camera smears the picture along the motion. The
// renderer's part is frame_renderer's blurred rows (exposure_blur.cpp); this
// is the timing that places each row's exposure.
#pragma once

#include "camera_geometry.h"
#include "eis_mc.h"
#include "frame_renderer.h"

namespace shake {

// The blur of the true camera: the rows read out over the frame period after
// the blanking (vin_vblank to the frame's end), each exposed over the
// blur_ms before. Throws tool_error when the library's rule for the sensor
// type does not time the rows over the same span as the readout (sensor
// type 2, type 0 with an exposure within the blanking): there a blurred row
// is not the library's row at any one offset, and the clip's truth could
// not say what a calibration should find.
exposure_blur blur_of_camera(const eis_setup_info &true_setup, const camera_geometry &camera, double blur_ms);

// How much later than the library's rule times a row its blurred picture
// shows the camera: the middle of the exposure, less the rule's time, ms.
// For smooth motion a blurred feature sits where the camera looked at the
// exposure's middle, so the library's offset that puts its rows there is
// the truth's offset less this.
double blur_delay_ms(const exposure_blur &blur, const camera_geometry &camera);

} // namespace shake
