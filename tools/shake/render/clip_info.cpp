/*
 * Writes a clip's description to clip.json and reads it back with each value checked.
 * write_clip_info and parse_clip_info mirror each other: a key added to one needs its counterpart
 * in the other, and the half-pixel shift of the optical centre is added on writing and taken off
 * on reading. Optional keys are written only when they say something, and a missing one leaves the
 * default of clip_info. Reading goes through clip_reader, which remembers the key last looked up
 * so that an error can name it.
 */
#include "clip_info.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "input_file.h"
#include "output_file.h"
#include "tool_error.h"

namespace shake {

namespace {

using json = nlohmann::json;

std::string clip_file(const std::string &dir)
{
    return dir + "/clip.json";
}

} // namespace

void write_clip_info(const std::string &dir, const clip_info &c)
{
    // An empty radius table is what marks an equidistant lens; there is no separate flag.
    json lens = {{"model", c.camera.lens.table_radius_px.empty() ? "equidistant" : "table"},
                 {"focal_length_px", c.camera.lens.focal_px}};
    if (!c.camera.lens.table_radius_px.empty()) {
        lens["table_step_rad"] = c.camera.lens.table_step_rad;
        lens["table_radius_px"] = c.camera.lens.table_radius_px;
    }
    json j = {
        {"trace", c.trace_path},
        {"trace_name", c.trace_name},
        {"frames", c.frames},
        {"fps", c.fps},
        {"exposure_ms", c.exposure_ms},
        {"sensor_type", c.sensor_type},
        {"premain", {{"width", c.camera.width}, {"height", c.camera.height}}},
        {"main", {{"width", c.main_width}, {"height", c.main_height}}},
        {"eis_output", {{"width", c.eis_output_width}, {"height", c.eis_output_height}}},
        // The library's own convention: pixel edges, so 960 is the border
        // between columns 959 and 960.
        {"optical_center", {{"x", c.camera.center_x + 0.5}, {"y", c.camera.center_y + 0.5}}},
        {"lens", lens},
        {"row_timing",
         {{"frame_period_s", c.camera.timing.frame_period_s},
          {"top_edge_s", c.camera.timing.top_edge_s},
          {"bottom_edge_s", c.camera.timing.bottom_edge_s}}},
        {"scene", c.scene},
    };
    if (!c.gyro_path.empty())
        j["gyro"] = c.gyro_path;
    // Parsed again so that it nests as an object and not as a quoted string; text that is not JSON
    // makes parse throw.
    if (!c.truth_json.empty())
        j["truth"] = json::parse(c.truth_json);
    if (c.blur_ms > 0.0)
        j["blur_ms"] = c.blur_ms;
    if (c.texture_contrast < 1.0)
        j["texture_contrast"] = c.texture_contrast;
    // Codec and bit rate are written only together with a video name, so without one they are
    // lost.
    if (!c.video.empty())
        j["video"] = {{"file", c.video}, {"codec", c.codec}, {"bitrate_mbps", c.bitrate_mbps}};
    write_output_file(clip_file(dir), j.dump(2) + "\n");
}

std::string clip_frames_path(const std::string &dir)
{
    // The error code keeps a failed lookup from throwing; it counts as no clip.json, and the
    // answer is the input folder.
    std::error_code ec;
    if (std::filesystem::is_regular_file(clip_file(dir), ec)) {
        // A clip.json that exists but is malformed throws here; it does not fall back to the PNG
        // folder.
        clip_info info = read_clip_info(dir);
        if (!info.video.empty())
            return dir + "/" + info.video;
    }
    return dir + "/input";
}

clip_info read_clip_info(const std::string &dir)
{
    const std::string path = clip_file(dir);
    return parse_clip_info(read_input_file(path, "the clip's metadata"), path);
}

namespace {

// Values a clip of this lab can have; anything else is not a clip it wrote.
constexpr int largest_side = 1 << 16;
// Still fits an int, which integer() relies on when it narrows its result.
constexpr int most_frames = 1 << 30;

// Holds source by reference, so it must not outlive that string. The key stays set after a
// successful lookup, so a later check on the same value can call bad() and still name it.
struct clip_reader {
    const std::string &source;
    std::string key;

    // Being noreturn, it lets callers go on after a failed test as if the value were good.
    [[noreturn]] void bad(const std::string &what) const
    {
        throw tool_error(quote_for_message(source) + ": missing or bad key \"" + key + "\"" + what);
    }
    // The reference points into the parsed document and is valid only as long as that is. In
    // nested calls the inner key is looked up last, so a missing premain width is reported as
    // "width".
    const json &get(const json &from, const char *name)
    {
        key = name;
        if (!from.is_object() || !from.contains(name))
            bad("");
        return from.at(name);
    }
    double real(const json &from, const char *name, double lo, double hi)
    {
        const json &v = get(from, name);
        // Both ends are allowed. Written as a negated "inside" test, it would also refuse NaN,
        // which fails every comparison.
        if (!v.is_number() || !(v.get<double>() >= lo && v.get<double>() <= hi))
            bad(": must be a number in " + std::to_string(lo) + " .. " + std::to_string(hi));
        return v.get<double>();
    }
    int integer(const json &from, const char *name, int lo, int hi)
    {
        const json &v = get(from, name);
        // A number written as 30.0 is refused, as the JSON library stores it as floating point.
        // The range is tested at 64 bits before narrowing, so 4294967297 cannot pass as 1.
        if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
            bad(": must be an integer in " + std::to_string(lo) + " .. " + std::to_string(hi));
        return static_cast<int>(v.get<int64_t>());
    }
    std::string text(const json &from, const char *name)
    {
        const json &v = get(from, name);
        if (!v.is_string())
            bad(": must be a string");
        return v.get<std::string>();
    }
};

} // namespace

clip_info parse_clip_info(const std::string &text, const std::string &source)
{
    // No exception on bad syntax: the discarded value is tested next, so the message can name the
    // source.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded())
        throw tool_error(quote_for_message(source) + " is not JSON");
    clip_reader r{source, ""};
    clip_info c;
    c.trace_path = r.text(j, "trace");
    c.trace_name = r.text(j, "trace_name");
    c.frames = r.integer(j, "frames", 0, most_frames);
    c.fps = r.real(j, "fps", 1e-3, 1e6);
    c.exposure_ms = r.real(j, "exposure_ms", 0.0, 1e4);
    c.sensor_type = r.integer(j, "sensor_type", 0, 255);
    c.camera.width = r.integer(r.get(j, "premain"), "width", 1, largest_side);
    c.camera.height = r.integer(r.get(j, "premain"), "height", 1, largest_side);
    c.main_width = r.integer(r.get(j, "main"), "width", 1, largest_side);
    c.main_height = r.integer(r.get(j, "main"), "height", 1, largest_side);
    // Unlike the picture sizes above, the crop may be 0.
    c.eis_output_width = r.integer(r.get(j, "eis_output"), "width", 0, largest_side);
    c.eis_output_height = r.integer(r.get(j, "eis_output"), "height", 0, largest_side);
    // Back from pixel edges to pixel centres: 960.5 in the file becomes 960.0. The range is wide
    // enough for a centre outside the picture.
    c.camera.center_x = r.real(r.get(j, "optical_center"), "x", -largest_side, 2.0 * largest_side) - 0.5;
    c.camera.center_y = r.real(r.get(j, "optical_center"), "y", -largest_side, 2.0 * largest_side) - 0.5;
    const json &lens = r.get(j, "lens");
    c.camera.lens.focal_px = r.real(lens, "focal_length_px", 1e-3, 1e7);
    const std::string model = r.text(lens, "model");
    if (model == "table") {
        c.camera.lens.table_step_rad = r.real(lens, "table_step_rad", 1e-9, 1.0);
        const json &radii = r.get(lens, "table_radius_px");
        // The lookup above left the key at "table_radius_px", which this error and the one in the
        // loop report.
        if (!radii.is_array() || radii.size() < 2 || radii.size() > 65536)
            r.bad(": must be an array of 2 to 65536 numbers");
        for (const json &v : radii) {
            if (!v.is_number() || !std::isfinite(v.get<double>()))
                r.bad(": must hold only finite numbers");
            c.camera.lens.table_radius_px.push_back(v.get<double>());
        }
    } else if (model != "equidistant") {
        // The last lookup was "model", so that is the key named.
        r.bad(": must be \"equidistant\" or \"table\"");
    }
    const json &t = r.get(j, "row_timing");
    c.camera.timing.frame_period_s = r.real(t, "frame_period_s", 1e-6, 1e3);
    c.camera.timing.top_edge_s = r.real(t, "top_edge_s", -1e3, 1e3);
    c.camera.timing.bottom_edge_s = r.real(t, "bottom_edge_s", -1e3, 1e3);
    c.scene = r.text(j, "scene");
    if (j.contains("gyro"))
        c.gyro_path = r.text(j, "gyro");
    if (j.contains("truth")) {
        r.key = "truth";
        // The key is set by hand because this value is not fetched through get().
        if (!j["truth"].is_object())
            r.bad(": must be an object");
        // Kept as text again, with the same content but not necessarily the same spacing.
        c.truth_json = j["truth"].dump();
    }
    // An explicit 0 is accepted, though the writer leaves it out.
    if (j.contains("blur_ms"))
        c.blur_ms = r.real(j, "blur_ms", 0.0, 1e4);
    if (j.contains("texture_contrast"))
        c.texture_contrast = r.real(j, "texture_contrast", 0.0, 1.0);
    if (j.contains("video")) {
        const json &v = r.get(j, "video");
        c.video = r.text(v, "file");
        // A name in the clip folder, never a path out of it.
        r.key = "video";
        // Reading the name left the key at "file", hence the reset to "video". An empty name is
        // refused because clip_frames_path takes it to mean that there is no video.
        if (c.video.empty() || c.video.find('/') != std::string::npos || c.video == "." || c.video == "..")
            r.bad(": \"file\" must name a file in the clip folder");
        // Once a video is named, its codec and bit rate are required.
        c.codec = r.text(v, "codec");
        c.bitrate_mbps = r.real(v, "bitrate_mbps", 0.0, 1e4);
    }
    return c;
}

} // namespace shake
