#!/usr/bin/env bash
# The shake lab's miscalibration run (docs/calibration.md), started by
# scripts/shake-lab.sh TRACE --miscalibrate: renders a clip with true values
# apart from the nominal set-up (a textured scene with sensor noise),
# stabilises it with the nominal set-up, calibrates, stabilises again, and
# shows nominal, calibrated and true side by side: table, plots, video.
#
#   scripts/shake-lab-miscalibrate.sh TRACE.csv [--seconds S] [--truth FILE.json]
#   EIS_BUILD_DIR=DIR         build in DIR instead of build/shake-lab-build (scripts/eis)
#   EIS_SHAKE_OUT_DIR=DIR     write to DIR instead of build/shake-lab/<trace>-miscalibrated
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

# One line, exit 2, before anything is built or rendered; scripts/shake-lab.sh
# has checked the values it hands over.
bad_usage() {
    echo "shake-lab.sh: error: $1 (see scripts/shake-lab.sh --help)" >&2
    exit 2
}
trace=""
length=(--seconds 10 --bounce)
truth=""
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) [ $# -ge 2 ] || bad_usage "$1 needs a value"; length=(--seconds "$2" --bounce); shift 2 ;;
    --truth) [ $# -ge 2 ] || bad_usage "$1 needs a file"; truth=$(realpath "$2"); shift 2 ;;
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) bad_usage "unknown option $1 with --miscalibrate" ;;
    *) [ -z "$trace" ] || bad_usage "one trace at most, got $trace and $1"; trace=$1; shift ;;
    esac
done
[ -n "$trace" ] || trace=$repo/../shared/data/gyro/hero5.csv
if [ ! -r "$trace" ]; then
    echo "shake-lab.sh: error: cannot read trace $trace" >&2
    exit 1
fi
trace=$(realpath "$trace")
name=$(basename "$trace" .csv)
out=${EIS_SHAKE_OUT_DIR:-$repo/build/shake-lab/$name-miscalibrated}
mkdir -p "$out"
plots=$repo/tools/shake/plots

step() { echo "==> [$1/8] $2" >&2; }

step 1 "installing what is missing (OpenCV, Ceres, ffmpeg, matplotlib)"
step 2 "building the lab's tools (scripts/eis)"
build=$("$repo/scripts/eis" --build render compare calibrate stabilise)
tools=$build/tools

if [ -z "$truth" ]; then
    truth=$out/truth.json
    cat >"$truth" <<'TRUTH'
{"gyro_correction": {"offset_ms": 12.4, "axes": "x,y,z", "rotation_deg": [0.8, -0.5, 1.2],
                     "scale": 1.02, "drift_ppm": 120},
 "readout_ms": 26.0, "focal_length_px": 1590.0}
TRUTH
fi

step 3 "rendering $name with the true values of $truth, the library on the nominal set-up"
"$tools/eis-render" "$trace" --out "$out/nominal" --truth "$truth" --texture --noise 2 "${length[@]}"

step 4 "stabilising the clip's frames with the nominal set-up"
"$tools/eis-stabilise" "$out/nominal/input" "$out/nominal/gyro.csv" --out "$out/stabilised_nominal.mkv"

step 5 "calibrating from the frames and the gyro trace"
"$tools/eis-calibrate" "$out/nominal" "$out/nominal/gyro.csv" --out "$out/calibration.json" |
    tee "$out/calibration.txt"
/usr/bin/python3 "$plots/calibration_rates.py" "$out/calibration_rates.csv" >/dev/null

step 6 "stabilising again with the calibration"
"$tools/eis-stabilise" "$out/nominal/input" "$out/nominal/gyro.csv" --calibration "$out/calibration.json" \
    --out "$out/stabilised_calibrated.mkv"

step 7 "measuring the library's output with the nominal, calibrated and true set-ups"
"$tools/eis-render" "$trace" --out "$out/calibrated" --truth "$truth" --setup "$out/calibration.json" \
    --texture --noise 2 "${length[@]}" 2>/dev/null
"$tools/eis-render" "$trace" --out "$out/true" --truth "$truth" --setup "$out/nominal/true_setup.json" \
    --texture --noise 2 "${length[@]}" 2>/dev/null
for run in nominal calibrated true; do
    "$tools/eis-compare" "$out/$run" --no-peers >"$out/$run/comparison.txt"
done

step 8 "the table, the plots and the side-by-side video"
/usr/bin/python3 "$plots/miscalibration.py" "$out"
for run in nominal calibrated true; do
    /usr/bin/python3 "$plots/angles.py" "$out/$run" >/dev/null
done

cat <<DONE

Miscalibration run for $name:
  truth, calibration and its report:   $truth, $out/calibration.json, $out/calibration.txt
  gyro against video rates:            $out/calibration_rates.png
  stabilised with eis-stabilise:       $out/stabilised_nominal.mkv, $out/stabilised_calibrated.mkv
  clips (nominal, calibrated, true):   $out/nominal, $out/calibrated, $out/true
  table:                               $out/miscalibration.txt
  side-by-side video:                  $out/side_by_side.mp4
DONE
