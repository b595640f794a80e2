#!/usr/bin/env bash
# The whole project built with clang (our code with -Wall -Wextra -Wshadow
# -Werror, as with g++) and the test suite run on that build.
#
#   scripts/test-clang.sh          build in build/clang
#   EIS_CLANG_BUILD_DIR=DIR scripts/test-clang.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang
build=${EIS_CLANG_BUILD_DIR:-build/clang}
jobs=$(nproc)

echo "== clang"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure
