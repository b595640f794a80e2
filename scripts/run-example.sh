#!/usr/bin/env bash
# Builds the library and runs the example application on channel 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target eis-example
build/release/tools/eis-example "$@"
