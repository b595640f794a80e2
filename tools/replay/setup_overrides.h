// The channel set-up of a replay: built-in defaults for a 1080p30 camera,
// overridden by a JSON file whose keys are the setup record's field names.
//
// Nested records are written as nested objects, {"vin": {"width": 1280}},
// and only the keys given change. Pointer and callback fields, and the
// reserved bytes, cannot be set: the replay owns the table buffers and the
// callbacks.
#pragma once

#include <string>

#include "eis_mc.h"

// Defaults: the 1080p30 camera of tools/camera_1080p.h on channel 0 (sensor,
// pre-main and main picture 1920x1080 at 30 fps, vblank 3 ms, equidistant
// lens of 3000 um focal length on 2.0 x 2.0 um cells with no binning, EIS
// output 1536x864, gyro at 1000 Hz with 16.4 counts per degree per second,
// sensor type 0), with no gravity axis (0). Every other field is zero and
// every pointer null.
eis_setup_info default_setup();

// Applies the JSON text to setup. Throws replay_error naming the source and
// the key: unknown key, a value of the wrong type or range, a key that
// cannot be set, or text that is not a JSON object.
void apply_setup_json(const std::string &json_text, const std::string &source, eis_setup_info &setup);
void apply_setup_file(const std::string &path, eis_setup_info &setup);
// The file's text; throws replay_error naming it when it cannot be read.
std::string read_setup_text(const std::string &path);
