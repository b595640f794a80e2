/*
 * Starts from the default record, passes it through each set-up file in the order given, and reads
 * the same file again for its extras.
 */
#include "footage_setup.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "setup_overrides.h"

namespace shake {

footage_setup load_footage_setup(const std::vector<std::string> &paths)
{
    footage_setup s;
    s.record = default_setup();
    for (const std::string &path : paths) {
        apply_render_setup_file(path, s.record, *s.lens_memory);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
        setup_extras e = read_setup_extras(doc, path);
        // Only a key present in this file replaces the value so far; copying e whole would
        // overwrite what an earlier file gave.
        if (doc.contains("gyro_correction"))
            s.extras.correction = e.correction;
        if (doc.contains("sample_shift"))
            s.extras.sample_shift = e.sample_shift;
    }
    return s;
}

} // namespace shake
