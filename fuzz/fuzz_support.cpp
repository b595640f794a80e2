/*
 * Backs a fuzz target's warp callback with descriptor checks and stands in for the process's
 * usleep. check_delivered_warp tests the descriptor's own fields first, then passes each table to
 * check_table; the first broken rule ends the process through fuzz_fail. The sleep hook is the
 * only state kept between calls.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

sleep_hook_fn sleep_hook = nullptr;

void check_table(const warp_table_info &info, const int16_t *table, const char *which)
{
    // Tested even for a disabled or null table, and before the loop, which therefore reads at most
    // 64 * 48 = 3072 elements.
    if (info.cols > EIS_MAX_TABLE_COLS || info.rows > EIS_MAX_TABLE_ROWS) {
        std::fprintf(stderr, "%s table grid %ux%u\n", which, info.cols, info.rows);
        fuzz_fail("table grid above 64 x 48");
    }
    if (info.enable == 0 || table == nullptr)
        return;
    // Every element the warper would read; volatile so that the reads stay.
    volatile int16_t sink = 0;
    for (size_t i = 0; i < static_cast<size_t>(info.cols) * info.rows; ++i)
        sink = static_cast<int16_t>(sink ^ table[i]);
    (void)sink;
}

} // namespace

void fuzz_fail(const char *why)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", why);
    std::abort();
}

void check_delivered_warp(const warp_descriptor &warp, eis_size premain, const int16_t *hor_table,
                          const int16_t *ver_table)
{
    if (warp.enable != 1)
        fuzz_fail("descriptor enable is not 1");
    // In 64 bits: the sums must not wrap past the picture.
    if (uint64_t{warp.input_offset_x} + warp.input_width > static_cast<uint64_t>(premain.width) ||
        uint64_t{warp.input_offset_y} + warp.input_height > static_cast<uint64_t>(premain.height)) {
        std::fprintf(stderr, "input window %ux%u at (%u, %u) in a %dx%d picture\n", warp.input_width,
                     warp.input_height, warp.input_offset_x, warp.input_offset_y, premain.width,
                     premain.height);
        fuzz_fail("input window outside the pre-main picture");
    }
    if (warp.hor_table_info.table_offset != 0 || warp.ver_table_info.table_offset != 0x6000)
        fuzz_fail("table offsets are not 0 and 0x6000");
    check_table(warp.hor_table_info, hor_table, "horizontal");
    check_table(warp.ver_table_info, ver_table, "vertical");
}

// Replaces any earlier hook; nullptr removes it. The pointer is unsynchronised, so set it while no
// other thread can call usleep.
void set_sleep_hook(sleep_hook_fn hook)
{
    sleep_hook = hook;
}

// C linkage lets the library's calls resolve here instead of to libc; the duration is ignored and
// 0 reports success.
extern "C" int usleep(useconds_t)
{
    if (sleep_hook != nullptr)
        sleep_hook();
    return 0;
}
