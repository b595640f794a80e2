/*
 * Logging functions for the fuzz targets: every line is formatted, so that a
 * bad argument still shows, into a buffer on the stack and dropped. Printing
 * would cost more than the library's work on each input.
 */
#include <stdarg.h>
#include <stdio.h>

#include "utils_log.h"

static int format_and_drop(const char *function_name, const char *format, va_list args)
{
    char line[512];
    (void)function_name;
    return vsnprintf(line, sizeof line, format, args);
}

#define DEFINE_SINK(name)                                                                                    \
    int name(const char *function_name, const char *format, ...)                                             \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        int result = format_and_drop(function_name, format, args);                                           \
        va_end(args);                                                                                        \
        return result;                                                                                       \
    }

DEFINE_SINK(log_error)
DEFINE_SINK(log_info)
DEFINE_SINK(log_debug)
DEFINE_SINK(log_trace)
