/*
 * Logging functions of the platform's libutils.so.0.
 *
 * Each takes the name of the reporting function and a printf-style format
 * ending in "\n". Calls may come from any thread at any time; they never call
 * back into the caller. The results carry no meaning and are ignored.
 */
#ifndef UTILS_LOG_H
#define UTILS_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define UTILS_LOG_PRINTF __attribute__((format(printf, 2, 3)))
#else
#define UTILS_LOG_PRINTF
#endif

int log_error(const char *function_name, const char *format, ...) UTILS_LOG_PRINTF;
int log_info(const char *function_name, const char *format, ...) UTILS_LOG_PRINTF;
int log_debug(const char *function_name, const char *format, ...) UTILS_LOG_PRINTF;
int log_trace(const char *function_name, const char *format, ...) UTILS_LOG_PRINTF;

#ifdef __cplusplus
}
#endif

#endif /* UTILS_LOG_H */
