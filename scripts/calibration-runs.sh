#!/usr/bin/env bash
# Measures eis-calibrate against the truth (docs/calibration.md): every trace
# of ../shared/data/gyro rendered with every set of true values in
# tools/shake/calibrate/truths (textured scene, sensor noise, 1080p30, the
# trace played forward and backward to the length asked for),
# calibrated, and the errors tabled; with --measure, each trace's first run
# is also rendered with the calibrated and with the true set-up and the
# library's output measured with eis-compare, to compare the two. With
# --lens, the true lenses (truths/lens_*.json) instead, calibrated with
# --lens table, and the lens tabled.
#
#   scripts/calibration-runs.sh [--seconds S] [--measure] [--lens] [--out DIR]
#   EIS_BUILD_DIR=DIR         build in DIR instead of build/shake-lab-build (scripts/eis)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=10
measure=""
lens=""
out=$repo/build/calibration-runs
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --measure) measure=1; shift ;;
    --lens) lens=1; shift ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: scripts/calibration-runs.sh [--seconds S] [--measure] [--lens] [--out DIR]" >&2; exit 2 ;;
    esac
done
threads=${EIS_THREADS:-6}
build=$("$repo/scripts/eis" --build render compare calibrate)
tools=$build/tools
mkdir -p "$out"
truths=()
lens_args=()
for truth in "$repo"/tools/shake/calibrate/truths/*.json; do
    case "$(basename "$truth")" in
    lens_*) [ -n "$lens" ] && truths+=("$truth") ;;
    *) [ -z "$lens" ] && truths+=("$truth") ;;
    esac
done
[ -n "$lens" ] && lens_args=(--lens table)
for trace in "$repo"/../shared/data/gyro/*.csv; do
    name=$(basename "$trace" .csv)
    first=1
    for truth in "${truths[@]}"; do
        run=$out/$name-$(basename "$truth" .json)
        echo "==> $(basename "$run")" >&2
        rm -rf "$run"
        mkdir -p "$run"
        cp "$truth" "$run/truth.json"
        # Played forward and backward (--bounce), so that a trace that pans
        # swings back in front of the scene.
        length=(--seconds "$seconds" --bounce)
        "$tools/eis-render" "$trace" --out "$run/clip" --truth "$truth" --texture --noise 2 \
            "${length[@]}" --threads "$threads" >/dev/null 2>"$run/render.log"
        if "$tools/eis-calibrate" "$run/clip" "$run/clip/gyro.csv" --out "$run/calibration.json" \
            "${lens_args[@]}" --threads "$threads" >"$run/calibration.txt" 2>"$run/calibrate.log"; then
            if [ -n "$measure" ] && [ -n "$first" ]; then
                for variant in calibrated true; do
                    setup=$run/calibration.json
                    [ $variant = true ] && setup=$run/clip/true_setup.json
                    "$tools/eis-render" "$trace" --out "$run/$variant" --truth "$truth" --setup "$setup" \
                        --texture --noise 2 "${length[@]}" --threads "$threads" >/dev/null 2>&1
                    "$tools/eis-compare" "$run/$variant" --no-peers --jobs "$threads" >/dev/null 2>&1
                done
            fi
        else
            tail -1 "$run/calibrate.log" >&2
        fi
        rm -rf "$run/clip/input" "$run/clip/library" "$run"/{calibrated,true}/{input,library}
        first=""
    done
done
/usr/bin/python3 "$repo/tools/shake/plots/calibration_table.py" ${lens:+--lens} "$out"
