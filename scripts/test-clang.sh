#!/usr/bin/env bash
# The whole project built with clang (our code with -Wall -Wextra -Wshadow
# -Werror, as with g++) and the test suite run on that build.
#
#   scripts/test-clang.sh          build in build/clang
#   EIS_CLANG_BUILD_DIR=DIR scripts/test-clang.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang tests
build=${EIS_CLANG_BUILD_DIR:-build/clang}
jobs=$(nproc)

echo "== clang"
# Every option the suite relies on is stated: a build configured before keeps
# its cached ones.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_TESTS=ON \
    -DEIS_SANITIZE= -DEIS_BUILD_FUZZ=OFF -DEIS_BUILD_BENCH=OFF -DEIS_BUILD_SHAKE_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure --no-tests=error
