#!/usr/bin/env bash
# Builds the library and eis-replay, then replays a recorded gyro trace
# through channel 0 (docs/replay.md). Without arguments it replays
# ../shared/data/gyro/hero5.csv beside the repository; otherwise the
# arguments go to eis-replay unchanged, paths relative to the caller.
#
#   scripts/replay.sh
#   scripts/replay.sh TRACE.csv [--setup FILE] [--format csv] [--frames N] [--dump FILE]
#   EIS_REPLAY_BUILD_DIR=DIR scripts/replay.sh     build in DIR instead of build/release
#
# Only the reports go to standard output; the build's progress is dropped.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${EIS_REPLAY_BUILD_DIR:-$repo/build/release}
"$repo/scripts/install-deps.sh" >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target eis-replay >/dev/null
if [ $# -eq 0 ]; then
    set -- "$repo/../shared/data/gyro/hero5.csv"
fi
exec "$build/tools/eis-replay" "$@"
