#include "clip_info.h"

#include <fstream>
#include <iomanip>

#include <nlohmann/json.hpp>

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
    if (!c.truth_json.empty())
        j["truth"] = json::parse(c.truth_json);
    std::ofstream out(clip_file(dir));
    out << std::setw(2) << j << '\n';
    out.close();
    if (!out)
        throw tool_error("cannot write " + quote_for_message(clip_file(dir)));
}

clip_info read_clip_info(const std::string &dir)
{
    std::string path = clip_file(dir);
    std::ifstream in(path);
    if (!in)
        throw tool_error("cannot read " + quote_for_message(path));
    json j;
    try {
        j = json::parse(in);
    } catch (const json::exception &e) {
        throw tool_error(quote_for_message(path) + " is not JSON: " + e.what());
    }
    std::string key;
    try {
        auto get = [&](const json &from, const char *name) -> const json & {
            key = name;
            return from.at(name);
        };
        clip_info c;
        c.trace_path = get(j, "trace").get<std::string>();
        c.trace_name = get(j, "trace_name").get<std::string>();
        c.frames = get(j, "frames").get<int>();
        c.fps = get(j, "fps").get<double>();
        c.exposure_ms = get(j, "exposure_ms").get<double>();
        c.sensor_type = get(j, "sensor_type").get<int>();
        c.camera.width = get(get(j, "premain"), "width").get<int>();
        c.camera.height = get(get(j, "premain"), "height").get<int>();
        c.main_width = get(get(j, "main"), "width").get<int>();
        c.main_height = get(get(j, "main"), "height").get<int>();
        c.eis_output_width = get(get(j, "eis_output"), "width").get<int>();
        c.eis_output_height = get(get(j, "eis_output"), "height").get<int>();
        c.camera.center_x = get(get(j, "optical_center"), "x").get<double>() - 0.5;
        c.camera.center_y = get(get(j, "optical_center"), "y").get<double>() - 0.5;
        const json &lens = get(j, "lens");
        c.camera.lens.focal_px = get(lens, "focal_length_px").get<double>();
        if (get(lens, "model").get<std::string>() == "table") {
            c.camera.lens.table_step_rad = get(lens, "table_step_rad").get<double>();
            c.camera.lens.table_radius_px = get(lens, "table_radius_px").get<std::vector<double>>();
        }
        const json &t = get(j, "row_timing");
        c.camera.timing.frame_period_s = get(t, "frame_period_s").get<double>();
        c.camera.timing.top_edge_s = get(t, "top_edge_s").get<double>();
        c.camera.timing.bottom_edge_s = get(t, "bottom_edge_s").get<double>();
        c.scene = get(j, "scene").get<std::string>();
        key = "gyro";
        c.gyro_path = j.value("gyro", std::string());
        if (j.contains("truth"))
            c.truth_json = j["truth"].dump();
        return c;
    } catch (const json::exception &) {
        throw tool_error(quote_for_message(path) + ": missing or bad key \"" + key + "\"");
    }
}

} // namespace shake
