#include "setup_lens_table.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "replay_error.h"
#include "setup_overrides.h"

namespace shake {

void apply_render_setup_file(const std::string &path, eis_setup_info &setup, lens_table_memory &memory)
{
    std::ifstream in(path);
    if (!in)
        throw replay_error("cannot read set-up file " + quote_for_message(path));
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object() || !j.contains("lens_radius_table")) {
        // Everything else, errors included, is eis-replay's rule.
        apply_setup_json(text.str(), path, setup);
        return;
    }
    const nlohmann::json &table = j["lens_radius_table"];
    if (!table.is_array() || table.empty() || table.size() > 65535)
        throw replay_error(path + ": key \"lens_radius_table\" must be an array of 1 to 65535 numbers");
    memory.radius.clear();
    for (const nlohmann::json &v : table) {
        if (!v.is_number() || !std::isfinite(v.get<double>()))
            throw replay_error(path + ": key \"lens_radius_table\" must hold only finite numbers");
        memory.radius.push_back(v.get<float>());
    }
    j.erase("lens_radius_table");
    setup.lens_radius_count = static_cast<uint16_t>(memory.radius.size());
    apply_setup_json(j.dump(), path, setup);
    // The library reads as many entries as the count (or the field of view,
    // for a count below 2) names; never more than the file gave.
    size_t needed = setup.lens_radius_count >= 2 ? setup.lens_radius_count
                                                 : static_cast<size_t>(setup.lens_fov * 0.5 + 1.0);
    if (needed > memory.radius.size())
        throw replay_error(path + ": lens_radius_table holds " + std::to_string(memory.radius.size()) +
                           " entries, the set-up reads " + std::to_string(needed));
    // The library's angle tables: one slot per whole pixel of radius up to
    // the last entry, one more, and one per table entry.
    double last = memory.radius[needed - 1];
    if (!(last >= 0.0) || last > 1e6)
        throw replay_error(path + ": lens_radius_table's last radius must lie in 0 .. 1e6 pixels");
    memory.heap.assign(static_cast<size_t>(last) + 2 + needed, 0.0);
    setup.lens_radius_table = memory.radius.data();
    setup.heap_addr = memory.heap.data();
    setup.heap_size = static_cast<int32_t>(memory.heap.size() * sizeof(double));
}

} // namespace shake
