#!/usr/bin/env bash
# The shake lab in one command (docs/shake-lab.md): builds the renderer and
# the comparison, renders a recorded gyro trace through the default test
# chart and the library, compares the library's output with ffmpeg's
# stabilisers, draws the plots and the side-by-side video, and says where
# everything is.
#
#   scripts/shake-lab.sh                      hero5.csv beside the repository
#   scripts/shake-lab.sh TRACE.csv            another trace (path relative to the caller)
#   scripts/shake-lab.sh [TRACE.csv] --seconds S    S seconds, the trace repeated as needed
#   scripts/shake-lab.sh TRACE.csv --miscalibrate   wrong true values, nominal, calibrated and true side by side
#   EIS_SHAKE_BUILD_DIR=DIR   build in DIR instead of build/shake-lab-build
#   EIS_SHAKE_OUT_DIR=DIR     write the clip to DIR instead of build/shake-lab/<trace>
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${EIS_SHAKE_BUILD_DIR:-$repo/build/shake-lab-build}

usage() {
    echo "usage: scripts/shake-lab.sh [TRACE.csv] [--seconds S] [--miscalibrate [--truth FILE.json]]" >&2
    exit 2
}

trace=""
render_length=()
miscalibrate=""
while [ $# -gt 0 ]; do
    case "$1" in
    --miscalibrate | --truth)
        # The calibration run has its own steps (docs/calibration.md).
        miscalibrate=1
        break
        ;;
    --seconds)
        [ $# -ge 2 ] || usage
        render_length=(--seconds "$2" --loop)
        shift 2
        ;;
    -h | --help) usage ;;
    -*) echo "shake-lab.sh: error: unknown option $1" >&2; usage ;;
    *)
        [ -z "$trace" ] || usage
        trace=$1
        shift
        ;;
    esac
done
if [ -n "$miscalibrate" ]; then
    [ "$1" = --miscalibrate ] && shift
    exec "$repo/scripts/shake-lab-miscalibrate.sh" ${trace:+"$trace"} ${render_length[@]+"${render_length[@]}"} "$@"
fi
trace=${trace:-$repo/../shared/data/gyro/hero5.csv}
if [ ! -r "$trace" ]; then
    echo "shake-lab.sh: error: cannot read trace $trace" >&2
    exit 1
fi
trace=$(realpath "$trace")
name=$(basename "$trace" .csv)
out=${EIS_SHAKE_OUT_DIR:-$repo/build/shake-lab/$name}

step() { echo "==> [$1/6] $2" >&2; }

step 1 "installing what is missing (OpenCV, ffmpeg, matplotlib)"
"$repo/scripts/install-deps.sh" libopencv-dev libceres-dev ffmpeg python3-matplotlib >&2

step 2 "building eis-render and eis-compare in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_SHAKE_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target eis-render eis-compare >/dev/null

step 3 "rendering $name into $out"
"$build/tools/eis-render" "$trace" --out "$out" "${render_length[@]}"

step 4 "comparing the library with ffmpeg's vidstab and deshake"
"$build/tools/eis-compare" "$out" | tee "$out/comparison.txt"

step 5 "drawing the plots"
plots=$repo/tools/shake/plots
for script in angles window tables comparison; do
    /usr/bin/python3 "$plots/$script.py" "$out" >/dev/null
done

step 6 "making the side-by-side video"
/usr/bin/python3 "$plots/side_by_side.py" "$out" >/dev/null

cat <<DONE

Shake lab outputs for $name:
  clip (input, library output, tables):  $out
  comparison table and CSV:              $out/comparison.txt, $out/compare/comparison.csv
  peer videos and per-pair motion:       $out/compare/
  plots (angles, window, tables, metrics): $out/plots/*.png
  side-by-side video:                    $out/plots/side_by_side.mp4
DONE
