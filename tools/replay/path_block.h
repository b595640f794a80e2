// The "path" block of a set-up file: the output path the application
// chooses with eis_set_path_mc after the set-up.
//
//   "path": {"mode": 1,               0: the tuning block's filters, 1: the path controller
//            "lookahead_frames": 8,   0 .. 15
//            "recentre_frames": 300,  0 = the library's default
//            "margin_px": 4,          0 = the library's default
//            "roll_share": 0.25}      0 = the library's default
//
// Keys left out are 0. Without the block the set-up runs as the library's
// default (no eis_set_path_mc call).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "eis_mc.h"

constexpr const char *path_block_key = "path";

// size 0: no block (do not call eis_set_path_mc); else the whole record.
// Throws replay_error naming the source and the key for a bad value or an
// unknown key.
eis_path_setup read_path_block(const nlohmann::json &document, const std::string &source);
eis_path_setup read_path_block_text(const std::string &json_text, const std::string &source);
