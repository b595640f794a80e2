#include "shared/threads.h"

#include <cstring>

namespace {

int create_default_thread(pthread_t *handle, thread_body body, void *argument)
{
    return pthread_create(handle, nullptr, body, argument);
}

} // namespace

int (*create_thread)(pthread_t *, thread_body, void *) = create_default_thread;

void name_thread(pthread_t handle, const char *name)
{
    // The kernel refuses names of 16 characters or more instead of cutting them.
    char cut[16];
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(handle, cut);
}
