#!/usr/bin/env bash
# Measures eis-calibrate on footage as a camera records it
# (docs/calibration.md, "Recorded footage"): for each trace, a 10 s 1080p30
# clip (the trace played forward and backward, textured scene) rendered under
# each condition (the encoder, exposure blur, sensor noise, a faint scene, a
# nearly still camera), calibrated with the built-in lens and, rendered
# through a wide lens, with --lens table; the errors tabled.
#
#   scripts/footage-runs.sh [--traces "hero5 fusion"] [--conditions "clean h264 ..."] [--out DIR]
#   EIS_BUILD_DIR=DIR         build in DIR instead of build/shake-lab-build (scripts/eis)
#   EIS_THREADS=N             threads per tool (default 6)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
traces="hero5 fusion"
conditions="clean h264 h265 blur8 blur16 noise4 noise6 target lowtex flat still"
out=$repo/build/footage-runs
while [ $# -gt 0 ]; do
    case "$1" in
    --traces) traces=$2; shift 2 ;;
    --conditions) conditions=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: scripts/footage-runs.sh [--traces \"T ...\"] [--conditions \"C ...\"] [--out DIR]" >&2; exit 2 ;;
    esac
done

# condition: eis-render's options beyond the common ones. A blurred exposure
# is the frame's exposure: the library is told the same.
condition_args() {
    case "$1" in
    clean) echo "--noise 2" ;;
    h264) echo "--noise 2 --codec h264 --bitrate 4" ;;
    h265) echo "--noise 2 --codec h265 --bitrate 4" ;;
    blur8) echo "--noise 2 --exposure-ms 8 --blur-ms 8" ;;
    blur16) echo "--noise 2 --exposure-ms 16 --blur-ms 16" ;;
    noise4) echo "--noise 4" ;;
    noise6) echo "--noise 6" ;;
    target) echo "--noise 4 --exposure-ms 8 --blur-ms 8 --codec h264 --bitrate 4" ;;
    lowtex) echo "--noise 2 --texture-contrast 0.1" ;;
    flat) echo "--noise 2 --texture-contrast 0.02" ;;
    still) echo "--noise 2" ;;
    *) echo "footage-runs.sh: error: no condition \"$1\"" >&2; return 2 ;;
    esac
}
for c in $conditions; do condition_args "$c" >/dev/null; done
for t in $traces; do
    [ -r "$repo/../shared/data/gyro/$t.csv" ] || { echo "footage-runs.sh: error: no trace $t" >&2; exit 2; }
done

threads=${EIS_THREADS:-6}
build=$("$repo/scripts/eis" --build render calibrate)
tools=$build/tools
mkdir -p "$out"
cat >"$out/truth.json" <<'TRUTH'
{"gyro_correction": {"offset_ms": 12.4, "axes": "x,y,z", "rotation_deg": [0.8, -0.5, 1.2],
                     "scale": 1.02, "drift_ppm": 120},
 "readout_ms": 26.0, "focal_length_px": 1590.0}
TRUTH
lens_truth=$repo/tools/shake/calibrate/truths/lens_orthographic160.json

for t in $traces; do
    for c in $conditions; do
        run=$out/$t-$c
        echo "==> $t-$c" >&2
        rm -rf "$run"
        mkdir -p "$run"
        trace=$repo/../shared/data/gyro/$t.csv
        if [ "$c" = still ]; then
            # Nearly still: the trace's rates scaled down to a twentieth, under a
            # pixel of turning per frame.
            awk -F, 'NR == 1 { print; next } { printf "%s,%.9g,%.9g,%.9g\n", $1, $2 * 0.05, $3 * 0.05, $4 * 0.05 }' \
                "$trace" >"$run/trace.csv"
            trace=$run/trace.csv
        fi
        # shellcheck disable=SC2046 # the condition's options are words
        for lens in equidistant table; do
            truth=$out/truth.json clip=$run/clip result=$run/calibration
            [ $lens = table ] && truth=$lens_truth clip=$run/lens-clip result=$run/lens
            "$tools/eis-render" "$trace" --out "$clip" --truth "$truth" --texture --seconds 10 --bounce \
                $(condition_args "$c") --threads "$threads" >/dev/null 2>"$result-render.log"
            if ! "$tools/eis-calibrate" "$clip" "$clip/gyro.csv" --lens $lens --out "$result.json" \
                --threads "$threads" >"$result.txt" 2>"$result.log"; then
                tail -1 "$result.log" >&2
            fi
            cp "$clip/clip.json" "$result-clip.json"
            rm -rf "$clip"
        done
    done
done
/usr/bin/python3 "$repo/tools/shake/plots/footage_table.py" "$out"
