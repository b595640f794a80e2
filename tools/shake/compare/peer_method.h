// The methods of the comparison behind one record: where a row's pictures
// come from and which crop it is given. Each family of method is one file
// (method_clip.cpp, method_vidstab.cpp, method_deshake.cpp) and one line of
// peer_methods() (peer_methods.cpp); a --method row is the library with
// another set-up, added at run time between the clip's rows and the peers.
#pragma once

#include <string>
#include <vector>

#include "peer_commands.h"

namespace shake {

enum class method_source {
    clip_input,   // the clip's input pictures
    clip_library, // the library's output in the clip
    ffmpeg,       // a filter chain run on the input pictures (plan)
};

struct peer_method {
    std::string name; // the row's name, also the output's base name
    method_source source = method_source::ffmpeg;
    // ffmpeg only: the runs for the clip; in.crop_ratio is the crop below.
    peer_plan (*plan)(const peer_input &in) = nullptr;
    // Given the library's crop (or that of --peers-crop-of's row), so that it
    // is compared at equal crop and its floor is that crop's; otherwise the
    // method keeps its own.
    bool takes_reference_crop = false;
};

// In table order; the ffmpeg ones run in this order too (a method that
// reuses another's first pass comes after it).
const std::vector<peer_method> &peer_methods();

peer_method input_method();
peer_method library_method();
peer_method vidstab_method();
peer_method vidstab_zoom_method();
peer_method deshake_method();
peer_method deshake_zoom_method();

} // namespace shake
