// The one-line message a tools' function refuses with, for the tests of
// tools/common: "(no error)" when it does not refuse.
#pragma once

#include <functional>
#include <string>

#include "tool_error.h"

inline std::string error_of(const std::function<void()> &f)
{
    try {
        f();
    } catch (const tool_error &e) {
        return e.what();
    }
    return "(no error)";
}
