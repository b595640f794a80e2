/* eis-render's platform logging library (log_sink.h). */
#include "log_sink.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "utils_log.h"

/* Null at start, which means no sink. Atomic, so it can be set while other threads log. */
static _Atomic(log_sink_fn) current_sink;

void log_sink_set(log_sink_fn sink)
{
    atomic_store(&current_sink, sink);
}

/* Indexed by level, so the order must match the enum in log_sink.h. */
static const char *const level_names[] = {"error", "info", "debug", "trace"};
static pthread_once_t threshold_once = PTHREAD_ONCE_INIT;
static int threshold = log_sink_level_info;

/* An unset or unknown name leaves the threshold at info; the comparison is case-sensitive. */
static void read_threshold(void)
{
    const char *setting = getenv("UTILS_LOG_LEVEL");
    for (int i = log_sink_level_error; setting != NULL && i <= log_sink_level_trace; ++i)
        if (strcmp(setting, level_names[i]) == 0)
            threshold = i;
}

const char *log_sink_level_name(int level)
{
    return level >= log_sink_level_error && level <= log_sink_level_trace ? level_names[level] : "?";
}

int log_sink_threshold(void)
{
    /* Concurrent first callers wait here until the variable has been read. Later changes to it
       have no effect. */
    pthread_once(&threshold_once, read_threshold);
    return threshold;
}

static int write_line(int level, const char *function_name, const char *format, va_list args)
{
    char text[1024];
    /* Longer lines are cut to 1023 characters, which also drops their line end. */
    vsnprintf(text, sizeof text, format, args);
    /* Loaded once, so the pointer tested is the one called even if log_sink_set runs in between. */
    log_sink_fn sink = atomic_load(&current_sink);
    if (sink != NULL)
        sink(level, function_name, text);
    else if (level <= log_sink_threshold())
        fprintf(stderr, "%s %s: %s", log_sink_level_name(level),
                function_name ? function_name : "?", text);
    return 0;
}

/* A variadic function cannot pass its arguments straight on, so each generated one starts a
   va_list and hands that to write_line. The result is the 0 that write_line returns. */
#define DEFINE_LOG_FUNCTION(name, level)                                                                     \
    int name(const char *function_name, const char *format, ...)                                             \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        int result = write_line(level, function_name, format, args);                                         \
        va_end(args);                                                                                        \
        return result;                                                                                       \
    }

DEFINE_LOG_FUNCTION(log_error, log_sink_level_error)
DEFINE_LOG_FUNCTION(log_info, log_sink_level_info)
DEFINE_LOG_FUNCTION(log_debug, log_sink_level_debug)
DEFINE_LOG_FUNCTION(log_trace, log_sink_level_trace)
