#!/usr/bin/env bash
# The whole test suite: a plain build, AddressSanitizer with
# UndefinedBehaviorSanitizer over every test, ThreadSanitizer over the
# threaded ones and the shake lab (its renderer and warper run on threads),
# a bounded fuzzing run, clang-tidy and a clang build, the byte-for-byte
# comparison of an x86-64 and an aarch64 replay, and the unit suite on
# aarch64 under emulation.
#
# Every suite runs, whatever an earlier one did; each one's whole output goes
# to build/test-logs/SUITE.log, and the terminal gets ctest's closing lines
# (or, for a failure, the end of the log and its path). The run ends with a
# table of the suites and a last line "N passed, N failed, N skipped"; any
# failure, sanitizer report or suite that runs no test fails the run.
set -uo pipefail
case "$#:${1:-}" in
0:) ;;
1:-h | 1:--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
*) echo "test.sh: error: no arguments expected, got $* (see --help)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
# The tests, and the shake lab (OpenCV, Ceres, ffmpeg for its peers, matplotlib for its plots).
scripts/install-deps.sh tests lab || exit 1
jobs=$(nproc)
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
summary=()
# shellcheck source=scripts/suite-results.sh
. scripts/suite-results.sh || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/shake/tsan.supp"

# A build configured before (by scripts/replay.sh, say, or by hand) keeps its
# cached options: every suite states each option it relies on, so that none
# can run with its tests switched off.
base_options=(-DEIS_BUILD_TESTS=ON -DEIS_BUILD_FUZZ=OFF)

# ctest_suite BUILD_DIR "CMAKE OPTIONS" "CTEST OPTIONS"
ctest_suite() {
    local build=$1 options=$2 select=$3
    # shellcheck disable=SC2086 # the options are words
    cmake -S . -B "$build" "${base_options[@]}" $options &&
        cmake --build "$build" -j"$jobs" &&
        ctest --test-dir "$build" -j"$jobs" --output-on-failure --no-tests=error $select
}

# run_suite NAME COMMAND...: runs the command with its output in the suite's
# log and adds the suite's counts to the summary.
run_suite() {
    local name=$1
    shift
    local log="$logs/$name.log" start=$SECONDS status=0
    echo "== $name"
    "$@" >"$log" 2>&1 || status=$?
    local seconds=$((SECONDS - start))
    local counts
    counts=$(suite_counts "$log" "$status")
    summary+=("$name $counts $seconds")
    if [ "$status" -eq 0 ]; then
        closing_lines "$log"
    else
        tail -n 40 "$log"
        echo "$name FAILED (exit status $status); whole output: $log"
    fi
}

# Which subsystem may include which: a quick check before the builds.
run_suite includes scripts/check-includes.sh
# The benchmarks are built with the plain suite so that they keep compiling.
run_suite release ctest_suite build/release \
    "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_SANITIZE= -DEIS_BUILD_BENCH=ON -DEIS_BUILD_SHAKE_TOOLS=ON" ""
run_suite asan ctest_suite build/asan \
    "-DCMAKE_BUILD_TYPE=Debug -DEIS_SANITIZE=address,undefined,float-cast-overflow -DEIS_BUILD_BENCH=OFF -DEIS_BUILD_SHAKE_TOOLS=ON" ""
run_suite tsan ctest_suite build/tsan \
    "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_SANITIZE=thread -DEIS_BUILD_BENCH=OFF -DEIS_BUILD_SHAKE_TOOLS=ON" "-L threads|shake"
run_suite fuzz scripts/fuzz.sh
run_suite clang-tidy scripts/clang-tidy.sh
run_suite clang scripts/test-clang.sh
# The determinism check builds the aarch64 tree that the emulated suite then
# reuses.
run_suite determinism scripts/test-determinism.sh
run_suite aarch64 scripts/test-aarch64.sh

print_summary "$logs" "${summary[@]}"
