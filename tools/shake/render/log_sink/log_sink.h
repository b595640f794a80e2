/*
 * eis-render's platform logging library: the four logging functions the
 * library calls, under the platform library's SONAME, passing every line
 * to a sink the program sets. Without a sink, lines up to the threshold
 * (log_sink_threshold) go to standard error.
 */
#ifndef SHAKE_LOG_SINK_H
#define SHAKE_LOG_SINK_H

#ifdef __cplusplus
extern "C" {
#endif

enum { log_sink_level_error, log_sink_level_info, log_sink_level_debug, log_sink_level_trace };

/* text: the formatted line, with its line end. */
typedef void (*log_sink_fn)(int level, const char *function_name, const char *text);

void log_sink_set(log_sink_fn sink);

/* The most detailed level to show on the terminal: UTILS_LOG_LEVEL (error,
 * info, debug or trace), read at the first call, as the platform's stand-in
 * reads it; info when unset. A sink gets every line whatever it says. */
int log_sink_threshold(void);

/* "error", "info", "debug" or "trace". */
const char *log_sink_level_name(int level);

#ifdef __cplusplus
}
#endif

#endif
