/*
 * Turns the known calibration errors of a clip from a JSON file into the forms that rendering and
 * the set-up files need. read_camera_truth fills a camera_truth in which 0 or false means "not
 * given", and true_camera_setup lays the given values over a copy of the nominal set-up. That
 * set-up then goes into true_camera_geometry, which adds the true lens, and with the resulting
 * geometry into true_setup_file. Readout and focal length in pixels travel as blanking and cell
 * size, and setup_readout_ms and setup_focal_length_px turn them back.
 */
#include "camera_truth.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "input_file.h"
#include "setup_file.h"
#include "tool_error.h"

namespace shake {

namespace {

using json = nlohmann::json;

// The callers check that the key exists, since at() would otherwise throw the JSON library's own
// exception. Zero is refused too: camera_truth uses it for a value left out.
double positive(const json &j, const char *key, const std::string &path)
{
    const json &v = j.at(key);
    if (!v.is_number() || !(v.get<double>() > 0.0) || !std::isfinite(v.get<double>()))
        throw tool_error(path + ": key \"" + key + "\" must be a positive number");
    return v.get<double>();
}

} // namespace

camera_truth read_camera_truth(const std::string &path)
{
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so meets the error below.
    json j = json::parse(read_input_file(path, "truth file"), nullptr, false);
    if (!j.is_object())
        throw tool_error(path + ": the truth file must be a JSON object");
    camera_truth t;
    // A misspelt key would otherwise pass as one left out, and the nominal value would be used
    // without a word.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "gyro_correction" && it.key() != "readout_ms" && it.key() != "focal_length_px" &&
            it.key() != "optical_center" && it.key() != "lens")
            throw tool_error(path + ": unknown key \"" + it.key() + "\"");
    if (j.contains("gyro_correction"))
        t.correction = read_gyro_correction(j["gyro_correction"], path);
    if (j.contains("readout_ms"))
        t.readout_ms = positive(j, "readout_ms", path);
    if (j.contains("focal_length_px"))
        t.focal_length_px = positive(j, "focal_length_px", path);
    if (j.contains("optical_center")) {
        const json &c = j["optical_center"];
        // Two members with both names present leave no room for an unknown third.
        if (!c.is_object() || c.size() != 2 || !c.contains("x") || !c.contains("y"))
            throw tool_error(path + ": key \"optical_center\" must be an object of \"x\" and \"y\"");
        t.center_x = positive(c, "x", path);
        t.center_y = positive(c, "y", path);
        t.has_center = true;
    }
    if (j.contains("lens"))
        t.lens = read_true_lens(j["lens"], path);
    return t;
}

double setup_readout_ms(const eis_setup_info &s)
{
    // At 30 frames per second and 13.333 ms of blanking: 33.333 - 13.333 = 20 ms.
    return 1000.0 / s.vin_frame_rate - s.vin_vblank;
}

double setup_focal_length_px(const eis_setup_info &s)
{
    double f = s.lens_focal_length;
    // A binned pixel spans bin times cell: focal length 6, binning 2 and cell 0.002 in the same
    // unit give 6 / 0.004 = 1500 pixels. The two axes are averaged.
    return (f / (s.vin_bin.x * s.vin_cell.x) + f / (s.vin_bin.y * s.vin_cell.y)) * 0.5;
}

eis_setup_info true_camera_setup(const eis_setup_info &nominal, const camera_truth &truth)
{
    eis_setup_info s = nominal;
    if (truth.readout_ms > 0.0) {
        double period = 1000.0 / s.vin_frame_rate;
        // A longer readout would make the blanking negative; one equal to the period leaves none.
        if (truth.readout_ms > period)
            throw tool_error("the true readout time " + std::to_string(truth.readout_ms) +
                               " ms is longer than the frame period");
        s.vin_vblank = period - truth.readout_ms;
    }
    if (truth.focal_length_px > 0.0) {
        // The focal length in pixels goes as one over the cell size: from 1500 nominal to 1560
        // true, k is 0.9615, and 1500 / 0.9615 = 1560.
        double k = setup_focal_length_px(nominal) / truth.focal_length_px;
        s.vin_cell.x *= k;
        s.vin_cell.y *= k;
    }
    if (truth.has_center) {
        s.opt_center.x = static_cast<float>(truth.center_x);
        s.opt_center.y = static_cast<float>(truth.center_y);
    }
    return s;
}

camera_geometry true_camera_geometry(const eis_setup_info &true_setup, const camera_truth &truth,
                                     double exposure_ms)
{
    camera_geometry c = camera_from_setup(true_setup, exposure_ms);
    // The lens comes last because its shape is built from the focal length and corner radius of
    // the geometry just made.
    if (truth.lens.given())
        c.lens = true_lens_model(truth.lens, c.lens.focal_px, corner_radius_px(c));
    return c;
}

json true_setup_file(const json &setup_document, const eis_setup_info &true_setup, const camera_truth &truth,
                     const camera_geometry &true_camera)
{
    json j = setup_document;
    // Done before the true values are put in, so that it cannot take them out again.
    drop_calibration(j);
    put_record_key(j, "vin_vblank", true_setup.vin_vblank);
    put_record_key(j, "vin_cell.x", true_setup.vin_cell.x);
    put_record_key(j, "vin_cell.y", true_setup.vin_cell.y);
    put_gyro_correction(j, truth.correction);
    if (truth.has_center) {
        put_record_key(j, "opt_center.x", true_setup.opt_center.x);
        put_record_key(j, "opt_center.y", true_setup.opt_center.y);
    }
    if (truth.lens.given()) {
        library_lens_table t = degree_table(true_camera.lens, corner_radius_px(true_camera));
        put_lens_table(j, t.fov_deg, t.radius_px);
    }
    return j;
}

json truth_json(const eis_setup_info &nominal, const eis_setup_info &true_setup, const camera_truth &truth)
{
    // True and nominal values go through the same two functions, so one the truth leaves out
    // equals its nominal partner.
    json j = {{"gyro_correction", gyro_correction_json(truth.correction)},
              {"readout_ms", setup_readout_ms(true_setup)},
              {"focal_length_px", setup_focal_length_px(true_setup)},
              {"nominal_readout_ms", setup_readout_ms(nominal)},
              {"nominal_focal_length_px", setup_focal_length_px(nominal)}};
    // The true lens itself is clip.json's "lens", the camera the frames show.
    if (truth.has_center)
        j["optical_center"] = {{"x", truth.center_x}, {"y", truth.center_y}};
    if (truth.lens.given())
        j["lens"] = true_lens_json(truth.lens);
    return j;
}

} // namespace shake
