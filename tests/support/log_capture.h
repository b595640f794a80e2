// A logging library that records every line instead of printing it. It is
// built with the platform library's SONAME, libutils.so.0, and the tests load
// it in place of the stand-in: the library under test must not notice.
#pragma once

#include <string>
#include <vector>

enum class log_level { error, info, debug, trace };

struct log_line {
    log_level level;
    std::string function; // the reporting function's name
    std::string text;     // the format filled in with its arguments
};

// Lines taken since the last clear, in arrival order.
std::vector<log_line> captured_lines();
void clear_captured_lines();

// Lines of one level, or with the given function name.
std::vector<log_line> captured_lines(log_level level);
bool captured(log_level level, const std::string &function, const std::string &text);
// Number of lines whose text equals text, whatever their level.
int count_captured(const std::string &text);
