// Thread creation and naming for the channel's threads.
#pragma once

#include <pthread.h>

using thread_body = void *(*)(void *);

// Creates a thread with default attributes; returns 0 or an error number.
// A variable so that tests can make creation fail on purpose.
extern int (*create_thread)(pthread_t *handle, thread_body body, void *argument);

// Names a thread, cut to the 15 characters that Linux keeps.
void name_thread(pthread_t handle, const char *name);
