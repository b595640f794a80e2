#!/usr/bin/env bash
# Runs the channel benchmarks of the library as built (workers and worker
# pass sleeping on the handshake word) and of the polling build in turn, one
# benchmark family at a time, so that both see the same load of the machine:
#
#   cmake -S . -B build/bench -DEIS_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench -j6 --target channel_bench channel_bench_polling
#   bench/compare-handshake.sh [BUILD_DIR] [FILTER]      (about 3 minutes)
set -euo pipefail
build=${1:-build/bench}
only=${2:-}
export UTILS_LOG_LEVEL=error
for family in idle_channels channel_latency poll_sleep four_channels_4k60; do
    [ -z "$only" ] || [[ $family == *$only* ]] || continue
    for program in channel_bench channel_bench_polling; do
        echo "== $program $family"
        "$build/bench/$program" --benchmark_filter="bench_$family" 2>&1 | grep -E '^bench_|Error|error'
    done
done
