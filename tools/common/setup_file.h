// The set-up file of every tool, read by one reader and written by one
// writer, so that a set-up one tool writes means the same to every other.
//
// A JSON object. Its keys are the setup record's field names, nested records
// as nested objects ({"vin": {"width": 1280}}); only the keys given change
// the built-in defaults. Pointer and callback fields, and the reserved bytes,
// cannot be set: the tools own the table buffers and the callbacks. Beside
// the record's fields a file may hold these blocks (each listed once, in
// setup_blocks in setup_file.cpp, with its reader):
//
//   "lens_radius_table": [radii in pixels]   the table lens model's radii; the
//                          tools own the table and the lens memory it needs
//   "gyro_correction": {...}  the gyro's calibration against the picture
//                          (gyro_correction.h)
//   "sample_shift": N      whole samples handed over with every statistics
//                          record, -128 .. 127
//   "frame_control": {...} what the application hands over with every frame
//                          (frame_control.h)
//   "calibration": {...}   eis-calibrate's report (uncertainties, residuals),
//                          kept for the reader and never applied
//   "path": {...}          the output path the application chooses with
//                          eis_set_path_mc after the set-up: "mode" (0 the
//                          tuning block's filters, 1 the path controller),
//                          "lookahead_frames" (0 .. 15), "recentre_frames",
//                          "margin_px", "roll_share" (0 = the library's
//                          default); keys left out are 0. Without the block
//                          the tools make no eis_set_path_mc call.
//
// Every tool honours every key, or refuses the file with one line naming the
// key it cannot honour (refuse_setup_keys).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eis_mc.h"
#include "frame_control.h"
#include "gyro_correction.h"

// Defaults: the 1080p30 camera of camera_1080p.h on channel 0 (sensor,
// pre-main and main picture 1920x1080 at 30 fps, vblank 3 ms, equidistant
// lens of 3000 um focal length on 2.0 x 2.0 um cells with no binning, EIS
// output 1536x864, gyro at 1000 Hz with 16.4 counts per degree per second,
// sensor type 0), with no gravity axis (0). Every other field is zero and
// every pointer null.
eis_setup_info default_setup();

// The radius table a file gives and the lens memory the library needs for
// it; the record points into both.
struct lens_table_memory {
    std::string source; // the file that gave the table
    std::vector<float> radius;
    std::vector<double> heap; // 8-byte aligned, as the library wants
};

// Everything a set-up file says.
struct tool_setup {
    eis_setup_info record = default_setup();
    gyro_correction correction;
    int sample_shift = 0; // -128 .. 127
    frame_control_settings frame_control;
    nlohmann::json calibration; // eis-calibrate's report, null when none is given
    eis_path_setup path{};      // the "path" block; size 0 when none is given
    // Shared by copies of the set-up: the library keeps the record's pointers
    // for as long as a channel is set up with it.
    std::shared_ptr<const lens_table_memory> lens;
    // The files as given, a later file's key replacing an earlier one's (a
    // record's nested keys merged): what a tool that writes a set-up starts
    // from, so that it carries every key it does not change.
    nlohmann::json document = nlohmann::json::object();
};

// Reads each file once, in order, each a layer over the one before: a later
// file's key replaces an earlier one's, and a block replaces as a whole.
// Throws tool_error naming the file and the key: unknown key, a value of the
// wrong type or range, a key that cannot be set, a lens table too short for
// what the record reads, or text that is not a JSON object.
tool_setup read_setup_files(const std::vector<std::string> &paths);
tool_setup read_setup_file(const std::string &path); // no path: the defaults

// The same for text held in memory, source naming it in errors.
tool_setup parse_setup_text(const std::string &json_text, const std::string &source);
// One more layer over setup.
void apply_setup_text(const std::string &json_text, const std::string &source, tool_setup &setup);

// Throws tool_error "SOURCE: key "KEY" WHY" for the first of keys the
// set-up's files give: for a tool that cannot honour them.
void refuse_setup_keys(const tool_setup &setup, std::initializer_list<const char *> keys,
                       const std::string &source, const std::string &why);

// The dotted names of every record field a file may set, in the record's
// order; and of every block beside them.
std::vector<std::string> settable_record_keys();
std::vector<std::string> setup_block_keys();

// A "gyro_correction" block alone (a truth file holds one too); throws
// tool_error naming the source and the key.
gyro_correction read_gyro_correction(const nlohmann::json &block, const std::string &source);

// The file's text; throws tool_error naming it when it cannot be read.
std::string read_setup_text(const std::string &path);

// The writer. Every key a tool writes goes through one of these, so that
// what it writes is what the reader takes back.
//
// A record field by its dotted name ("vin_cell.x"); a key the reader would
// refuse is a programming error (std::logic_error).
void put_record_key(nlohmann::json &document, const std::string &dotted_key, const nlohmann::json &value);
void put_gyro_correction(nlohmann::json &document, const gyro_correction &c);
void put_sample_shift(nlohmann::json &document, int samples);
void put_frame_control(nlohmann::json &document, const frame_control_settings &settings);
void put_calibration(nlohmann::json &document, const nlohmann::json &report);
// The path block; its reals as their shortest decimals (shortest_decimal).
void put_path(nlohmann::json &document, const eis_path_setup &path);
// The table lens model: lens_mode 1, the field and the radii, the count
// following the table.
void put_lens_table(nlohmann::json &document, double fov_deg, const std::vector<float> &radius_px);
// Drops what a calibration measured (gyro_correction, sample_shift,
// calibration), for a tool that writes a new one.
void drop_calibration(nlohmann::json &document);

// The decimal with the fewest digits that reads back as the same float: a
// file says 0.9 where the library gets 0.9f, not 0.8999999761581421.
double shortest_decimal(double value);

nlohmann::json gyro_correction_json(const gyro_correction &c);
nlohmann::json frame_control_json(const frame_control_settings &settings);

// The document as a file holds it: two-space indents and a closing newline.
std::string setup_text(const nlohmann::json &document);
// Writes it under a temporary name beside path and renames it when complete.
void write_setup_file(const std::string &path, const nlohmann::json &document);
