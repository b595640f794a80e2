/*
 * Picks the per-frame angle lines out of the library's log text and keeps them, under a lock, in
 * the order they arrive.
 */
#include "library_angles.h"

#include <cstdio>
#include <cstring>

namespace shake {

void library_angle_log::add_line(const char *function_name, const char *text)
{
    if (function_name == nullptr || text == nullptr || std::strcmp(function_name, "update_angle_param") != 0)
        return;
    int channel = 0;
    library_angle a;
    // The library's own spelling of the line.
    if (std::sscanf(text, "Channel %d: angle (radain): yaw %lf, pitch %lf, rotate %lf", &channel, &a.yaw,
                    &a.pitch, &a.rotate) != 4)
        return;
    // Undoes the negation in the logged record: -0.02 in the line is stored as 0.02.
    a.rotate = -a.rotate;
    a.valid = true;
    std::lock_guard<std::mutex> guard(lock_);
    angles_.push_back(a);
}

std::vector<library_angle> library_angle_log::angles() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return angles_;
}

} // namespace shake
