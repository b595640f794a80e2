#!/usr/bin/env bash
# The whole test suite: a plain build, AddressSanitizer with
# UndefinedBehaviorSanitizer over every test, ThreadSanitizer over the
# threaded ones and the shake lab (its renderer and warper run on threads),
# a bounded fuzzing run, clang-tidy and a clang build, the byte-for-byte
# comparison of an x86-64 and an aarch64 replay, and the unit suite on
# aarch64 under emulation. Any failure or report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# The shake lab needs OpenCV, ffmpeg (its peers) and matplotlib (its plots).
scripts/install-deps.sh libopencv-dev ffmpeg python3-matplotlib
jobs=$(nproc)

run_suite() { # name cmake-options ctest-options
    local name=$1 options=$2 select=$3
    echo "== $name"
    cmake -S . -B "build/$name" $options >/dev/null
    cmake --build "build/$name" -j"$jobs"
    ctest --test-dir "build/$name" -j"$jobs" --output-on-failure $select
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/shake/tsan.supp"

scripts/check-includes.sh
# The benchmarks are built with the plain suite so that they keep compiling.
run_suite release "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_BENCH=ON -DEIS_BUILD_SHAKE_TOOLS=ON" ""
run_suite asan "-DCMAKE_BUILD_TYPE=Debug -DEIS_SANITIZE=address,undefined,float-cast-overflow -DEIS_BUILD_SHAKE_TOOLS=ON" ""
run_suite tsan "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_SANITIZE=thread -DEIS_BUILD_SHAKE_TOOLS=ON" "-L threads|shake"
scripts/fuzz.sh
scripts/clang-tidy.sh
scripts/test-clang.sh
# The determinism check builds the aarch64 tree that the emulated suite
# then reuses, so that the suite's count stays the log's last line.
scripts/test-determinism.sh
scripts/test-aarch64.sh
