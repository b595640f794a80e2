// The camera a clip is really taken with, apart from the set-up the library
// stabilises it with: a clip with known calibration errors. Read from a
// JSON file (eis-render --truth):
//
//   {"gyro_correction": {...},   the true gyro errors, in the set-up files'
//                                form (gyro_correction.h): what maps the
//                                recorded trace onto the camera's motion
//    "readout_ms": 20.0,         the sensor's true readout time of a frame
//    "focal_length_px": 1560.0,  the lens's true focal length in pixels
//    "optical_center": {"x": 962.5, "y": 538.0},
//                                where the axis meets the sensor, in the
//                                set-up's convention (pixel edges)
//    "lens": {...}}              a lens of another shape (true_lens.h)
//
// Every key is optional; what is left out is as the set-up says.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "eis_mc.h"
#include "camera_geometry.h"
#include "gyro_correction.h"
#include "true_lens.h"

namespace shake {

struct camera_truth {
    gyro_correction correction;
    double readout_ms = 0.0;      // 0: the set-up's
    double focal_length_px = 0.0; // 0: the set-up's
    bool has_center = false;       // false: the set-up's optical centre
    double center_x = 0.0, center_y = 0.0;
    true_lens_shape lens; // not given: the set-up's lens
};

// Throws tool_error naming the file and the key.
camera_truth read_camera_truth(const std::string &path);

// The set-up of the true camera: the readout through the blanking
// (vin_vblank = frame period - readout), the focal length through the cell
// size (both cells scaled alike, so the focal length in pixels scales
// exactly), the optical centre as given.
eis_setup_info true_camera_setup(const eis_setup_info &nominal, const camera_truth &truth);

// Readout of a frame and focal length in pixels that a set-up describes.
double setup_readout_ms(const eis_setup_info &s);
double setup_focal_length_px(const eis_setup_info &s);

// The true camera's geometry: the true set-up's, with the truth's lens.
camera_geometry true_camera_geometry(const eis_setup_info &true_setup, const camera_truth &truth,
                                     double exposure_ms);

// The set-up file that stabilises the clip with the true values: the given
// set-up file's keys (setup_document: tool_setup::document) with the true
// blanking, cell size, optical centre and gyro correction, and a true lens
// as a table of one entry per degree (CLIP/true_setup.json).
nlohmann::json true_setup_file(const nlohmann::json &setup_document, const eis_setup_info &true_setup,
                               const camera_truth &truth, const camera_geometry &true_camera);

// clip.json's "truth": the true values beside the nominal ones.
nlohmann::json truth_json(const eis_setup_info &nominal, const eis_setup_info &true_setup,
                          const camera_truth &truth);

} // namespace shake
