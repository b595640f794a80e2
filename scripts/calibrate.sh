#!/usr/bin/env bash
# Builds eis-calibrate and calibrates a camera from a clip and its gyro
# trace (docs/calibration.md): the arguments go to eis-calibrate unchanged,
# paths relative to the caller.
#
#   scripts/calibrate.sh CLIP TRACE.csv [--setup FILE.json] --out FILE.json
#   EIS_SHAKE_BUILD_DIR=DIR   build in DIR instead of build/shake-lab-build
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${EIS_SHAKE_BUILD_DIR:-$repo/build/shake-lab-build}
"$repo/scripts/install-deps.sh" libopencv-dev libceres-dev ffmpeg python3-matplotlib >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_SHAKE_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target eis-calibrate >/dev/null
exec "$build/tools/eis-calibrate" "$@"
