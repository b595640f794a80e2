#!/usr/bin/env bash
# clang-tidy over the library's sources (src/) with the checks in .clang-tidy;
# any finding fails the run. The compile commands come from a clang
# configuration of the project (nothing is built).
#
#   scripts/clang-tidy.sh          configure in build/clang-tidy
#   EIS_TIDY_BUILD_DIR=DIR scripts/clang-tidy.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang
build=${EIS_TIDY_BUILD_DIR:-build/clang-tidy}

echo "== clang-tidy"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_TESTS=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The library's translation units as the build compiles them.
src_dir="$PWD/src/"
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -F "$src_dir" | sort -u)
if [ ${#sources[@]} -eq 0 ]; then
    echo "clang-tidy: no sources of src/ in $build/compile_commands.json" >&2
    exit 1
fi
status=0
# Findings in our own headers count too, those of other headers do not.
printf '%s\n' "${sources[@]}" |
    xargs -P"$(nproc)" -n1 clang-tidy -p "$build" --quiet --header-filter="^$PWD/(src|include)/" \
        >"$build/clang-tidy.log" 2>&1 || status=$?
# Findings only: clang's count of the diagnostics it filtered out is noise.
grep -v -E '^[0-9]+ warnings? generated\.$' "$build/clang-tidy.log" || true
if [ "$status" -ne 0 ]; then
    echo "clang-tidy: findings in src/ (above)" >&2
    exit 1
fi
echo "clang-tidy: ${#sources[@]} files of src/ clean"
