#!/usr/bin/env bash
# The shake lab's miscalibration run (docs/calibration.md), started by
# scripts/shake-lab.sh TRACE --miscalibrate: renders a clip with true values
# apart from the nominal set-up (a textured scene with sensor noise),
# stabilises it with the nominal set-up, calibrates, stabilises again, and
# shows nominal, calibrated and true side by side: table, plots, video.
# With --lens table the clip is taken with a lens the set-up does not have
# (default truth: tools/shake/calibrate/truths/lens_orthographic160.json) and the
# calibration fits a lens table (eis-calibrate --lens table).
#
#   scripts/shake-lab-miscalibrate.sh TRACE.csv [--seconds S] [--truth FILE.json] [--lens equidistant|table]
#                             [--noise SIGMA] [--blur-ms MS] [--exposure-ms MS] [--texture-contrast C]
#                             [--codec h264|h265 --bitrate MBPS]
#                             recorded conditions, passed to eis-render (docs/calibration.md,
#                             "Recorded footage"); the calibration reads the clip as rendered
#   EIS_BUILD_DIR=DIR         build in DIR instead of build/shake-lab-build (scripts/eis)
#   EIS_SHAKE_OUT_DIR=DIR     write to DIR instead of build/shake-lab/<trace>-miscalibrated (-lens with --lens table)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

# One line, exit 2, before anything is built or rendered; scripts/shake-lab.sh
# has checked the values it hands over, and this script checks them again for
# a start on its own.
bad_usage() {
    echo "shake-lab.sh: error: $1 (see scripts/shake-lab.sh --help)" >&2
    exit 2
}
source "$repo/scripts/args.sh"
trace=""
length=(--seconds 10 --bounce)
truth=""
lens=equidistant
noise=(--noise 2)
conditions=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        number_in "$1" "$2" 0.000001 3600
        length=(--seconds "$2" --bounce)
        shift 2
        ;;
    --truth)
        [ $# -ge 2 ] || bad_usage "$1 needs a file"
        if ! [ -f "$2" ] || ! [ -r "$2" ]; then bad_usage "cannot read truth file $2"; fi
        truth=$(realpath "$2")
        shift 2
        ;;
    --lens)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        case "$2" in
        equidistant | table) lens=$2 ;;
        *) bad_usage "--lens must be equidistant or table, got \"$2\"" ;;
        esac
        shift 2
        ;;
    --noise)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        recorded_condition "$1" "$2"
        noise=(--noise "$2")
        shift 2
        ;;
    --blur-ms | --exposure-ms | --texture-contrast | --codec | --bitrate)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        recorded_condition "$1" "$2"
        conditions+=("$1" "$2")
        shift 2
        ;;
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
# A wrong lens is its own run: it does not overwrite the timing one.
if [ "$lens" = table ]; then
    out=${EIS_SHAKE_OUT_DIR:-$repo/build/shake-lab/$name-miscalibrated-lens}
    # The 160-degree fisheye: the fit gives its lens on every trace with
    # ample motion (docs/calibration.md, "Stabilised with the calibrated lens").
    [ -n "$truth" ] || truth=$repo/tools/shake/calibrate/truths/lens_orthographic160.json
else
    out=${EIS_SHAKE_OUT_DIR:-$repo/build/shake-lab/$name-miscalibrated}
fi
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
"$tools/eis-render" "$trace" --out "$out/nominal" --truth "$truth" --texture "${noise[@]}" ${conditions[@]+"${conditions[@]}"} "${length[@]}"

step 4 "stabilising the clip's frames with the nominal set-up"
"$tools/eis-stabilise" "$out/nominal/input" "$out/nominal/gyro.csv" --out "$out/stabilised_nominal.mkv"

step 5 "calibrating from the frames and the gyro trace (eis-calibrate --lens $lens)"
"$tools/eis-calibrate" "$out/nominal" "$out/nominal/gyro.csv" --lens "$lens" --out "$out/calibration.json" |
    tee "$out/calibration.txt"
/usr/bin/python3 "$plots/calibration_rates.py" "$out/calibration_rates.csv" >/dev/null

step 6 "stabilising again with the calibration"
"$tools/eis-stabilise" "$out/nominal/input" "$out/nominal/gyro.csv" --calibration "$out/calibration.json" \
    --out "$out/stabilised_calibrated.mkv"

step 7 "measuring the library's output with the nominal, calibrated and true set-ups"
"$tools/eis-render" "$trace" --out "$out/calibrated" --truth "$truth" --setup "$out/calibration.json" \
    --texture "${noise[@]}" ${conditions[@]+"${conditions[@]}"} "${length[@]}" 2>/dev/null
"$tools/eis-render" "$trace" --out "$out/true" --truth "$truth" --setup "$out/nominal/true_setup.json" \
    --texture "${noise[@]}" ${conditions[@]+"${conditions[@]}"} "${length[@]}" 2>/dev/null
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
