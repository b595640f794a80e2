#!/usr/bin/env bash
# Cross build for aarch64 with Debian's cross compiler, and the whole unit
# test suite run under qemu user emulation (cmake/toolchain-aarch64.cmake).
# GoogleTest is built for the target from Debian's googletest sources.
#
#   scripts/test-aarch64.sh            build in build/aarch64
#   EIS_AARCH64_BUILD_DIR=DIR scripts/test-aarch64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh aarch64 tests
build=${EIS_AARCH64_BUILD_DIR:-build/aarch64}
jobs=$(nproc)

echo "== aarch64 (qemu)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_TESTS=ON -DEIS_SANITIZE= -DEIS_BUILD_FUZZ=OFF \
    -DEIS_BUILD_BENCH=OFF -DEIS_BUILD_SHAKE_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$jobs"
# Every test of the native suite runs, the threaded ones included (the
# longest, handover.four_channels_*, takes 50 s instead of 12 s), except one
# that cannot pass under emulation: frame_loop.allocates_nothing_per_frame
# allows 2 s for 220 frames, and an emulated frame takes about 11 ms (the
# warp computation runs some 15 times slower under qemu). What it checks,
# allocations per frame, the native suite covers.
ctest --test-dir "$build" -j"$jobs" --output-on-failure --no-tests=error -E '^frame_loop\.allocates_nothing_per_frame$'
