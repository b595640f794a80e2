#!/usr/bin/env bash
# Runs the channel benchmarks with the library as built from this checkout and
# with the library of an earlier commit, in turn, one benchmark family at a
# time, so that both see the same load of the machine. The commit's sources
# are exported under build/compare-COMMIT and built there with this
# checkout's bench/channel_bench.cpp in place of their own, so that both
# programs measure and report alike (the commit must have the benchmark's
# internal headers: channel_context.h and the tests' trace support).
#
#   bench/compare-builds.sh COMMIT [ROUNDS] [FILTER]     (about 3 minutes a round)
#
# ROUNDS (default 2) repeats the alternation; FILTER keeps the families whose
# name contains it (idle_channels, channel_latency, poll_sleep,
# four_channels_4k60).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: bench/compare-builds.sh COMMIT [ROUNDS] [FILTER]"
[ $# -ge 1 ] && [ $# -le 3 ] || { echo "$usage" >&2; exit 2; }
rev=$(git rev-parse --verify --quiet --short "$1^{commit}") || { echo "not a commit: $1" >&2; exit 2; }
rounds=${2:-2}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number: $rounds" >&2; exit 2; }
only=${3:-}
[ -d ../shared/data/gyro ] || { echo "no gyro traces in ../shared/data/gyro" >&2; exit 2; }

new=build/bench
old=build/compare-$rev
if [ ! -f "$old/src/CMakeLists.txt" ]; then
    rm -rf "$old/src.part"
    mkdir -p "$old/src.part"
    git archive "$rev" | tar -x -C "$old/src.part"
    mv "$old/src.part" "$old/src"
fi
cp bench/channel_bench.cpp "$old/src/bench/channel_bench.cpp"
# The build finds the traces as ../shared/data/gyro from its source folder.
ln -sfn "$(cd .. && pwd)/shared" "$old/shared"

options=(-DEIS_BUILD_BENCH=ON -DEIS_BUILD_TESTS=ON -DEIS_BUILD_FUZZ=OFF -DCMAKE_BUILD_TYPE=Release)
for build in "$new:." "$old/build:$old/src"; do
    cmake -S "${build#*:}" -B "${build%%:*}" "${options[@]}" >/dev/null
    cmake --build "${build%%:*}" -j6 --target channel_bench >/dev/null
done

export UTILS_LOG_LEVEL=error
for round in $(seq "$rounds"); do
    for family in idle_channels channel_latency poll_sleep four_channels_4k60; do
        [ -z "$only" ] || [[ $family == *$only* ]] || continue
        for build in "$new:this checkout" "$old/build:$rev"; do
            echo "== round $round, ${build#*:}: $family"
            "${build%%:*}/bench/channel_bench" --benchmark_filter="bench_$family" 2>&1 |
                grep -E '^bench_|Error|error'
        done
    done
done
