/*
 * Keeps log lines in memory so that tests can query them. Four C entry points pass their variadic
 * arguments to take(), which formats the text and appends a record to one shared list. A mutex
 * guards the list, and the queries search a copy of it.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "utils_log.h"

namespace {

std::mutex lines_lock;
std::vector<log_line> lines;

int take(log_level level, const char *function_name, const char *format, va_list args)
{
    // Text beyond 1023 characters is cut. Formatting happens before the lock is taken, so threads
    // contend only for the append.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> hold(lines_lock);
    lines.push_back({level, function_name ? function_name : "", text});
    return 0;
}

} // namespace

// C linkage keeps the names unmangled, so callers bind to the plain symbols. The result is held in
// a variable because va_end must run in the function that called va_start.
#define DEFINE_CAPTURE(name, level)                                                                          \
    extern "C" int name(const char *function_name, const char *format, ...)                                  \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        int result = take(level, function_name, format, args);                                               \
        va_end(args);                                                                                        \
        return result;                                                                                       \
    }

DEFINE_CAPTURE(log_error, log_level::error)
DEFINE_CAPTURE(log_info, log_level::info)
DEFINE_CAPTURE(log_debug, log_level::debug)
DEFINE_CAPTURE(log_trace, log_level::trace)

std::vector<log_line> captured_lines()
{
    std::lock_guard<std::mutex> hold(lines_lock);
    return lines;
}

void clear_captured_lines()
{
    std::lock_guard<std::mutex> hold(lines_lock);
    lines.clear();
}

std::vector<log_line> captured_lines(log_level level)
{
    std::vector<log_line> out;
    // The lock is held only while the copy is made; holding it here as well would deadlock, as
    // std::mutex is not recursive.
    for (const log_line &line : captured_lines())
        if (line.level == level)
            out.push_back(line);
    return out;
}

bool captured(log_level level, const std::string &function, const std::string &text)
{
    for (const log_line &line : captured_lines())
        if (line.level == level && line.function == function && line.text == text)
            return true;
    return false;
}

int count_captured(const std::string &text)
{
    int n = 0;
    for (const log_line &line : captured_lines())
        n += line.text == text;
    return n;
}
