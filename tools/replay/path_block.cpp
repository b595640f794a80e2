/*
 * Turns the "path" object of a set-up document into an eis_path_setup record. The size member
 * tells the caller whether there was a block at all: it stays 0 without one and is the record's
 * size with one. Each key is matched by name and its value checked by whole_of or real_of before
 * it is stored; bad values and unknown keys end in a replay_error. The text variant parses first
 * and then takes the same way.
 */
#include "path_block.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "replay_error.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void bad(const std::string &source, const std::string &key, const std::string &what)
{
    throw replay_error(source + ": key \"path." + key + "\" " + what);
}

// Refuses 8.0 as well as 8.5, since both are floats to the parser. A value from 2^63 up turns
// negative when read as int64_t, so the first comparison catches it.
uint32_t whole_of(const json &v, const std::string &source, const std::string &key)
{
    if (!v.is_number_integer() || v.get<int64_t>() < 0 ||
        v.get<int64_t>() > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        bad(source, key, "must be an integer from 0 to 4294967295");
    return static_cast<uint32_t>(v.get<int64_t>());
}

// Takes integers too (4 becomes 4.0f). The limit of 1e6 either way is checked on the double,
// before the narrowing to float.
float real_of(const json &v, const std::string &source, const std::string &key)
{
    if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 1e6)
        bad(source, key, "must be a number");
    return static_cast<float>(v.get<double>());
}

} // namespace

eis_path_setup read_path_block(const json &document, const std::string &source)
{
    eis_path_setup p{};
    if (!document.is_object() || !document.contains(path_block_key))
        return p;
    const json &b = document[path_block_key];
    if (!b.is_object())
        throw replay_error(source + ": key \"path\" must be an object");
    // Set before any key is read, so an empty block, "path": {}, still counts as given: size is
    // non-zero and every setting is 0.
    p.size = sizeof p;
    for (auto it = b.begin(); it != b.end(); ++it) {
        const std::string &k = it.key();
        if (k == "mode")
            p.mode = whole_of(*it, source, k);
        else if (k == "lookahead_frames")
            p.lookahead_frames = whole_of(*it, source, k);
        else if (k == "recentre_frames")
            p.recentre_frames = whole_of(*it, source, k);
        else if (k == "margin_px")
            p.margin_px = real_of(*it, source, k);
        else if (k == "roll_share")
            p.roll_share = real_of(*it, source, k);
        else
            throw replay_error(source + ": unknown key \"path." + k + "\"");
    }
    return p;
}

eis_path_setup read_path_block_text(const std::string &json_text, const std::string &source)
{
    // The false turns parse exceptions off; broken text comes back as a discarded value instead.
    json document = json::parse(json_text, nullptr, false);
    if (document.is_discarded())
        return {}; // the set-up's own reader names the JSON error
    return read_path_block(document, source);
}
