// Compares tan_lanes, atan_lanes and sqrt_lanes with tan_f, atan_f and
// sqrt_f, bit for bit, on every float (or on a range of float bit
// patterns), on four threads:
//
//   lanes_check                 all 2^32 floats (a few minutes on x86-64)
//   lanes_check FIRST COUNT     COUNT patterns from FIRST (hex or decimal)
//
// Prints the differences (at most 20) and their number; exits 1 if any.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "shared/float_lanes.h"

namespace {

float float_of(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint32_t bits_of(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::atomic<uint64_t> differences{0};

void report(const char *name, float x, float lanes, float scalar)
{
    if (differences.fetch_add(1) < 20)
        std::printf("%s(%a): lanes %a, scalar %a\n", name, static_cast<double>(x), static_cast<double>(lanes),
                    static_cast<double>(scalar));
}

// Patterns first .. first + count - 1, two at a time.
void check_range(uint64_t first, uint64_t count)
{
    for (uint64_t i = 0; i < count; i += 2) {
        const float a = float_of(static_cast<uint32_t>(first + i));
        const float b = float_of(static_cast<uint32_t>(first + i + 1));
        const lanes_f x{a, b};
        const lanes_f t = tan_lanes(x);
        const lanes_f at = atan_lanes(x);
        const lanes_f root = sqrt_lanes(x);
        for (int k = 0; k < 2; ++k) {
            if (bits_of(t[k]) != bits_of(tan_f(x[k])))
                report("tan", x[k], t[k], tan_f(x[k]));
            if (bits_of(at[k]) != bits_of(atan_f(x[k])))
                report("atan", x[k], at[k], atan_f(x[k]));
            if (bits_of(root[k]) != bits_of(sqrt_f(x[k])))
                report("sqrt", x[k], root[k], sqrt_f(x[k]));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t first = 0;
    uint64_t count = uint64_t{1} << 32;
    uint64_t threads = 4;
    if (argc == 3 || argc == 4) {
        first = std::strtoull(argv[1], nullptr, 0);
        count = std::strtoull(argv[2], nullptr, 0);
        if (argc == 4)
            threads = std::strtoull(argv[3], nullptr, 0);
    }
    if ((argc != 1 && argc != 3 && argc != 4) || threads < 1 || threads > 64) {
        std::fprintf(stderr, "usage: lanes_check [FIRST COUNT [THREADS]]\n");
        return 2;
    }
    count &= ~uint64_t{1};
    const uint64_t share = (count / threads) & ~uint64_t{1};
    std::vector<std::thread> pool;
    for (uint64_t t = 0; t < threads; ++t) {
        const uint64_t from = first + t * share;
        const uint64_t n = t + 1 == threads ? count - t * share : share;
        pool.emplace_back(check_range, from, n);
    }
    for (std::thread &t : pool)
        t.join();
    std::printf("lanes_check: %" PRIu64 " floats from 0x%" PRIx64 ", %" PRIu64 " differences\n", count, first,
                differences.load());
    return differences.load() == 0 ? 0 : 1;
}
