// Reading the warp dump (the eis-replay --dump format, docs/replay.md) back
// into delivered warps.
#pragma once

#include <string>
#include <vector>

#include "warper_model.h"

namespace shake {

// Every entry of the file in order. Throws tool_error naming the file for
// a file that cannot be read, a bad magic or a truncated entry.
std::vector<delivered_warp> read_warp_dump(const std::string &path);

} // namespace shake
