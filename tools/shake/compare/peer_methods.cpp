// The list of the comparison's methods: one line per method.
#include "peer_method.h"

namespace shake {

const std::vector<peer_method> &peer_methods()
{
    static const std::vector<peer_method> methods = {
        input_method(),        // the rendered input
        library_method(),      // the library's output at the clip's set-up
        vidstab_method(),      // vid.stab at its own zoom
        vidstab_zoom_method(), // vid.stab at the reference crop
        deshake_method(),      // deshake, no zoom
        deshake_zoom_method(), // deshake cropped to the reference crop
    };
    return methods;
}

std::vector<peer_plan> peer_plans(const peer_input &in)
{
    std::vector<peer_plan> plans;
    for (const peer_method &m : peer_methods())
        if (m.source == method_source::ffmpeg)
            plans.push_back(m.plan(in));
    return plans;
}

} // namespace shake
