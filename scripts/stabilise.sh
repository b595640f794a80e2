#!/usr/bin/env bash
# Builds eis-stabilise and stabilises recorded footage with its gyro trace
# (docs/calibration.md): the arguments go to eis-stabilise unchanged, paths
# relative to the caller.
#
#   scripts/stabilise.sh VIDEO TRACE.csv [--setup FILE.json] [--calibration FILE.json] --out OUT
#                        [--side-by-side FILE]
#   EIS_SHAKE_BUILD_DIR=DIR   build in DIR instead of build/shake-lab-build
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${EIS_SHAKE_BUILD_DIR:-$repo/build/shake-lab-build}
"$repo/scripts/install-deps.sh" libopencv-dev libceres-dev ffmpeg python3-matplotlib >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_SHAKE_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target eis-stabilise >/dev/null
exec "$build/tools/eis-stabilise" "$@"
