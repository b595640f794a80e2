/*
 * Stand-in for the platform logging library: writes each line to standard
 * error as "<level> <function>: <text>". Lines above the threshold are
 * dropped. The threshold is read once from UTILS_LOG_LEVEL (error, info,
 * debug or trace; default info); that setting belongs to this stand-in, not
 * to its callers.
 */
#include "utils_log.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum level { level_error, level_info, level_debug, level_trace };

static const char *const level_names[] = {"error", "info", "debug", "trace"};

static pthread_once_t threshold_once = PTHREAD_ONCE_INIT;
static int threshold = level_info;

static void read_threshold(void)
{
    const char *setting = getenv("UTILS_LOG_LEVEL");
    if (setting == NULL)
        return;
    for (int i = level_error; i <= level_trace; ++i) {
        if (strcmp(setting, level_names[i]) == 0) {
            threshold = i;
            return;
        }
    }
}

static int write_line(int level, const char *function_name, const char *format, va_list args)
{
    pthread_once(&threshold_once, read_threshold);
    if (level > threshold)
        return 0;
    /* One lock over prefix and text keeps lines of concurrent threads whole. */
    flockfile(stderr);
    fprintf(stderr, "%s %s: ", level_names[level], function_name ? function_name : "?");
    vfprintf(stderr, format, args);
    funlockfile(stderr);
    return 0;
}

#define DEFINE_LOG_FUNCTION(name, level)                                                                     \
    int name(const char *function_name, const char *format, ...)                                             \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        int result = write_line(level, function_name, format, args);                                         \
        va_end(args);                                                                                        \
        return result;                                                                                       \
    }

DEFINE_LOG_FUNCTION(log_error, level_error)
DEFINE_LOG_FUNCTION(log_info, level_info)
DEFINE_LOG_FUNCTION(log_debug, level_debug)
DEFINE_LOG_FUNCTION(log_trace, level_trace)
