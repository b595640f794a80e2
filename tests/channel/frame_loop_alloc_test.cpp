// The frame loop allocates nothing: once a channel runs, further frames must
// not call the allocator on any thread. Built without sanitizers only (they
// replace the allocator themselves), with logging functions of its own that
// do not allocate, since how the platform logs is not the library's cost.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "channel/channel_context.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {
std::atomic<long> allocations{0};
} // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void *memalign(size_t alignment, size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}
void *aligned_alloc(size_t alignment, size_t n)
{
    return memalign(alignment, n);
}
int posix_memalign(void **out, size_t alignment, size_t n)
{
    *out = memalign(alignment, n);
    return *out ? 0 : 12;
}
void free(void *p)
{
    __libc_free(p);
}

// Logging into a fixed buffer.
static int quiet_log(const char *, const char *format, va_list args)
{
    char line[512];
    return std::vsnprintf(line, sizeof line, format, args);
}
#define QUIET(name)                                                                                          \
    int name(const char *function_name, const char *format, ...)                                             \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        int r = quiet_log(function_name, format, args);                                                      \
        va_end(args);                                                                                        \
        return r;                                                                                            \
    }
QUIET(log_error)
QUIET(log_info)
QUIET(log_debug)
QUIET(log_trace)
}

namespace {

test_tables tables;

TEST(frame_loop, allocates_nothing_per_frame)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat_mc = camera_get_stat_mc(0);
    s.eis_apply_warp_mc = camera_apply_warp_mc(0);
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    s.smooth_window = 8;
    s.vibration_detect = 1;
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    ASSERT_EQ(eis_close_mc(0), 0); // leaves a descriptor that is delivered every frame
    ASSERT_EQ(eis_enable_mc(0, 1), 0);
    test_camera &cam = cameras[0];
    cam.sample_count = 33;
    ASSERT_EQ(eis_open_mc(0), 0);

    // Warm-up: first-use allocations (thread start-up, one-time buffers).
    cam.step(20);
    ASSERT_TRUE(cam.wait_fetched(20));
    long before = allocations.load();
    cam.step(200);
    ASSERT_TRUE(cam.wait_fetched(220));
    long after = allocations.load();
    cam.run_free(100);
    ASSERT_EQ(eis_close_mc(0), 0);

    EXPECT_EQ(after - before, 0) << "allocations during 200 frames";
    EXPECT_GE(cam.warps.load(), 200u);
}

} // namespace
