#!/usr/bin/env bash
# The lens table from a printed checkerboard against the target-free one on
# the same true lens (docs/calibration.md, "Against a checkerboard"): renders
# a board clip and a textured clip with the truth, calibrates the first with
# eis-calibrate --board and the second with --lens table, and prints the
# per-degree difference over the radii both cover (and each one's error
# against the truth). The clips' frames are deleted afterwards.
#
#   scripts/board-comparison.sh TRUTH.json [--board-trace TRACE.csv] [--trace TRACE.csv]
#                               [--board COLSxROWS:SIZE] [--seconds S] [--out DIR]
#   EIS_BUILD_DIR=DIR         build in DIR instead of build/shake-lab-build (scripts/eis)
#   EIS_THREADS=N             threads for rendering and calibrating (default 6)
#
# Exit status 0 when the two tables agree within 0.5 px over every radius both
# cover, 1 when not or when a calibration fails, 2 for a bad command line.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "usage: scripts/board-comparison.sh TRUTH.json [--board-trace TRACE.csv] [--trace TRACE.csv]" \
        "[--board COLSxROWS:SIZE] [--seconds S] [--out DIR]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
truth=$1
shift
[ -f "$truth" ] || { echo "board-comparison: error: no truth file \"$truth\"" >&2; exit 2; }
# A pan that swings the board across the view and rolls it; turning about
# all three axes for the target-free fit.
board_trace=$repo/../shared/data/gyro/consecutive1.csv
trace=$repo/../shared/data/gyro/fusion.csv
board=10x7:30
seconds=10
out=$repo/build/board-comparison/$(basename "$truth" .json)
while [ $# -gt 0 ]; do
    case "$1" in
    --board-trace) board_trace=$2; shift 2 ;;
    --trace) trace=$2; shift 2 ;;
    --board) board=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) usage ;;
    esac
done
for f in "$board_trace" "$trace"; do
    [ -f "$f" ] || { echo "board-comparison: error: no trace file \"$f\"" >&2; exit 2; }
done
threads=${EIS_THREADS:-6}
build=$("$repo/scripts/eis" --build render calibrate)
tools=$build/tools
mkdir -p "$out"
status=0
render() { # clip trace extra options...
    local clip=$1 from=$2
    shift 2
    "$tools/eis-render" "$from" --out "$clip" --truth "$truth" --texture --noise 2 --seconds "$seconds" --bounce \
        --threads "$threads" "$@" >/dev/null 2>"$clip.render.log"
}
echo "==> board clip ($(basename "$board_trace"), board $board)" >&2
render "$out/board" "$board_trace" --board "$board"
"$tools/eis-calibrate" "$out/board" --board "$board" --out "$out/board.json" --threads "$threads" \
    >"$out/board.txt" 2>"$out/board.log" || { tail -1 "$out/board.log" >&2; status=1; }
rm -rf "$out/board/input" "$out/board/library"
echo "==> textured clip ($(basename "$trace"))" >&2
render "$out/textured" "$trace"
"$tools/eis-calibrate" "$out/textured" "$out/textured/gyro.csv" --lens table --out "$out/textured.json" \
    --threads "$threads" >"$out/textured.txt" 2>"$out/textured.log" || { tail -1 "$out/textured.log" >&2; status=1; }
rm -rf "$out/textured/input" "$out/textured/library"
[ $status -eq 0 ] || exit 1
/usr/bin/python3 "$repo/tools/shake/plots/lens_comparison.py" "$out/board.json" "$out/textured.json" | tee "$out/comparison.txt"
exit "${PIPESTATUS[0]}"
