// What the fuzz targets of the tools' readers share: a failed check prints
// what it found and aborts, which libFuzzer reports as a crash with the
// input; a refusal must be one line, as every tool reports it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

inline void expect(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The check's own text is what it reports.
#define FUZZ_EXPECT(condition) expect((condition), #condition)

inline void expect_one_line(const std::exception &refusal)
{
    expect(std::strchr(refusal.what(), '\n') == nullptr, "a refusal of more than one line");
}
