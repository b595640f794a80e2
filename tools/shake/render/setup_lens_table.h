// The set-up file of eis-render: eis-replay's JSON overrides, plus the one
// key eis-replay cannot take, "lens_radius_table" (an array of image radii in
// pixels), so that the table lens model can be rendered. The tool then owns
// the radius table and the lens memory the library needs for it.
#pragma once

#include <string>
#include <vector>

#include "eis_mc.h"

namespace shake {

struct lens_table_memory {
    std::vector<float> radius;
    std::vector<double> heap; // 8-byte aligned, as the library wants
};

// Applies the file to setup. With "lens_radius_table" given, sets the record's
// radius table, count (unless the file gives lens_radius_count) and lens
// memory to storage in `memory`, which must outlive the channel's set-up.
void apply_render_setup_file(const std::string &path, eis_setup_info &setup, lens_table_memory &memory);

} // namespace shake
