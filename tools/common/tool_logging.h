/*
 * The tools show the library's own log lines (its set-up dump, open and
 * close) only when asked with --verbose: a camera team running a tool wants
 * its results, and errors. The logging stand-in reads UTILS_LOG_LEVEL once,
 * at its first line, so this runs before the first library call; a level
 * the user set in the environment stays. For the C example as well.
 */
#pragma once

#ifdef __cplusplus
#include <cstdlib>
#else
#include <stdbool.h>
#include <stdlib.h>
#endif

static inline void set_library_log_level(bool verbose)
{
    if (!verbose)
        setenv("UTILS_LOG_LEVEL", "error", 0);
}
