#!/usr/bin/env bash
# The shake lab in one command (docs/shake-lab.md): builds the renderer and
# the comparison, renders a recorded gyro trace through the default test
# chart and the library, compares the library's output with ffmpeg's
# stabilisers, draws the plots and the side-by-side video, and says where
# everything is.
#
#   scripts/shake-lab.sh                      hero5.csv beside the repository
#   scripts/shake-lab.sh TRACE.csv            another trace (path relative to the caller)
#   scripts/shake-lab.sh [TRACE.csv] --seconds S    S seconds (default 10), the trace repeated as needed:
#                             forward, then backward, and so on (eis-render --bounce)
#   scripts/shake-lab.sh [TRACE.csv] --loop   repeat the trace forward only (eis-render --loop): a
#                             trace that does not end where it starts becomes a steady pan
#   scripts/shake-lab.sh TRACE.csv --miscalibrate [--truth FILE.json]   wrong true values (these, or
#                             the lab's own), nominal, calibrated and true side by side
#   scripts/shake-lab.sh TRACE.csv --miscalibrate --lens table   the same with a lens the set-up does not
#                             have, calibrated as a lens table (eis-calibrate --lens table)
#   scripts/shake-lab.sh TRACE.csv --miscalibrate [--noise SIGMA] [--blur-ms MS] [--exposure-ms MS]
#                             [--texture-contrast C] [--codec h264|h265 --bitrate MBPS]: recorded
#                             conditions (docs/calibration.md, "Recorded footage")
#   scripts/shake-lab.sh [TRACE.csv] --setup FILE.json   the library with that set-up
#   scripts/shake-lab.sh [TRACE.csv] --tune [--min-crop R] [--max-fallback F] [eis-tune's limits and weights]
#                             also tune the set-up on the trace (eis-tune, docs/tuning.md) and
#                             compare the tuned set-up and the margin policy beside it, the
#                             zoomed peers at the tuned set-up's crop; eis-tune's limits and weights:
#                             --max-motion-increase R, --max-motion-p95-increase R,
#                             --max-wobble-increase R, --motion-weight W
#   EIS_BUILD_DIR=DIR         build in DIR instead of build/shake-lab-build (scripts/eis)
#   EIS_SHAKE_OUT_DIR=DIR     write the clip to DIR instead of build/shake-lab/<trace>
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

# --help: the comment at the top of this file.
usage() {
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
}
# A bad command line: one line, exit 2, before anything is installed, built
# or rendered.
bad_usage() {
    echo "shake-lab.sh: error: $1 (see --help)" >&2
    exit 2
}

# number_in and recorded_condition: the values' checks.
source "$repo/scripts/args.sh"

trace=""
# Ten seconds by default: long enough to judge by eye and for the means to
# settle. The recorded traces last one to two seconds, so they repeat; by
# default every other copy plays backwards, because a trace that does not
# end where it starts, looped, adds a steady pan that no crop holds for
# ten seconds and that turns the camera away from the scene.
seconds=10
repeat=--bounce
miscalibrate=""
truth_args=()
lens_args=()
condition_args=()
setup_args=()
tune=0
tune_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    # The calibration run has its own steps (docs/calibration.md).
    --miscalibrate) miscalibrate=1; shift ;;
    # Recorded conditions of the calibration run.
    --noise | --blur-ms | --exposure-ms | --texture-contrast | --codec | --bitrate)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        recorded_condition "$1" "$2"
        miscalibrate=1
        condition_args+=("$1" "$2")
        shift 2
        ;;
    --lens)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        case "$2" in
        equidistant | table) ;;
        *) bad_usage "--lens must be equidistant or table, got \"$2\"" ;;
        esac
        miscalibrate=1
        lens_args=(--lens "$2")
        shift 2
        ;;
    --truth)
        [ $# -ge 2 ] || bad_usage "$1 needs a file"
        [ -r "$2" ] || { echo "shake-lab.sh: error: cannot read true values $2" >&2; exit 1; }
        miscalibrate=1
        truth_args=(--truth "$(realpath "$2")")
        shift 2
        ;;
    --seconds)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        number_in "$1" "$2" 0.000001 3600
        seconds=$2
        shift 2
        ;;
    --setup)
        [ $# -ge 2 ] || bad_usage "$1 needs a file"
        [ -r "$2" ] || { echo "shake-lab.sh: error: cannot read set-up $2" >&2; exit 1; }
        setup_args=(--setup "$(realpath "$2")")
        shift 2
        ;;
    --loop) repeat=--loop; shift ;;
    --tune) tune=1; shift ;;
    --min-crop | --max-fallback | --max-motion-increase | --max-motion-p95-increase | --max-wobble-increase | --motion-weight)
        [ $# -ge 2 ] || bad_usage "$1 needs a value"
        # eis-tune's own ranges, checked before the clip is rendered.
        case "$1" in
        --min-crop) number_in "$1" "$2" 0.05 1 ;;
        --max-fallback) number_in "$1" "$2" 0 1 ;;
        --motion-weight) number_in "$1" "$2" 0 100 ;;
        *) number_in "$1" "$2" 0 1000000 ;;
        esac
        tune_args+=("$1" "$2")
        shift 2
        ;;
    -h | --help) usage ;;
    -*) bad_usage "unknown option $1" ;;
    *)
        [ -z "$trace" ] || bad_usage "one trace at most, got $trace and $1"
        trace=$1
        shift
        ;;
    esac
done
# eis-tune's limits and weights mean nothing without the tuning.
[ "$tune" = 1 ] || [ ${#tune_args[@]} -eq 0 ] || bad_usage "${tune_args[0]} needs --tune"
# The miscalibration run renders its own set-ups.
[ -z "$miscalibrate" ] || { [ "$tune" = 0 ] && [ ${#setup_args[@]} -eq 0 ] && [ "$repeat" = --bounce ]; } ||
    bad_usage "--miscalibrate takes neither --tune, --setup nor --loop"
if [ -n "$miscalibrate" ]; then
    exec "$repo/scripts/shake-lab-miscalibrate.sh" ${trace:+"$trace"} --seconds "$seconds" ${truth_args[@]+"${truth_args[@]}"} ${lens_args[@]+"${lens_args[@]}"} ${condition_args[@]+"${condition_args[@]}"}
fi
trace=${trace:-$repo/../shared/data/gyro/hero5.csv}
if [ ! -r "$trace" ]; then
    echo "shake-lab.sh: error: cannot read trace $trace" >&2
    exit 1
fi
trace=$(realpath "$trace")
name=$(basename "$trace" .csv)
out=${EIS_SHAKE_OUT_DIR:-$repo/build/shake-lab/$name}

steps=$((tune ? 9 : 7))
step() { echo "==> [$1/$steps] $2" >&2; }

step 1 "checking for OpenCV, Ceres, ffmpeg and matplotlib"
step 2 "configuring and building the shake lab's tools (scripts/eis; logs in its build's logs/)"
build=$("$repo/scripts/eis" --build render compare tune)

trace_seconds=$(awk -F, 'NR == 2 { first = $1 } NR > 1 && NF >= 4 { last = $1 } END { printf "%.1f", last - first }' "$trace")
if [ "$repeat" = --bounce ]; then how="forward and backward"; else how="looped"; fi
step 3 "rendering $seconds s of $name (a $trace_seconds s trace, repeated $how as needed; --seconds S to change) into $out"
"$build/tools/eis-render" "$trace" --out "$out" --seconds "$seconds" "$repeat" ${setup_args[@]+"${setup_args[@]}"}

methods=()
peer_crop=()
n=4
# The path controller beside the set-up as given: holding still in the world
# until the picture's edge pushes (look-ahead 0), and planning 8 frames ahead.
step $n "rendering the path controller at look-ahead 0 and 8 frames"
for k in 0 8; do
    mkdir -p "$out/setups"
    # A layer over the given set-up: eis-render reads both through the one reader.
    echo "{\"path\": {\"mode\": 1, \"lookahead_frames\": $k}}" >"$out/setups/path-k$k.json"
    "$build/tools/eis-render" "$trace" --out "$out/path-k$k" --seconds "$seconds" "$repeat" \
        ${setup_args[@]+"${setup_args[@]}"} --setup "$out/setups/path-k$k.json"
    methods+=(--method "path-k$k=$out/path-k$k")
done
n=$((n + 1))
if [ "$tune" = 1 ]; then
    step $n "tuning the set-up on $name (eis-tune, report in $out/tune)"
    mkdir -p "$out/tune"
    # Tuned on what is rendered: the same seconds of the trace, repeated alike.
    tune_repeat=("$repeat")
    "$build/tools/eis-tune" "$trace" --seconds "$seconds" ${tune_repeat[@]+"${tune_repeat[@]}"} ${setup_args[@]+"${setup_args[@]}"} \
        ${tune_args[@]+"${tune_args[@]}"} --policy \
        --out "$out/tune/tuned.json" --policy-out "$out/tune/policy.json" --report "$out/tune/report" \
        | tee "$out/tune/report.txt"
    /usr/bin/python3 "$repo/tools/shake/tune/plots.py" "$out/tune/report" >/dev/null
    step $((n + 1)) "rendering the tuned set-up and the margin policy"
    for m in tuned policy; do
        "$build/tools/eis-render" "$trace" --out "$out/$m" --seconds "$seconds" "$repeat" --setup "$out/tune/$m.json"
        methods+=(--method "$m=$out/$m")
    done
    # The zoomed peers at the tuned set-up's crop: compared at equal crop.
    peer_crop=(--peers-crop-of tuned)
    n=$((n + 2))
fi

step $n "comparing the library with ffmpeg's vidstab and deshake"
"$build/tools/eis-compare" "$out" ${methods[@]+"${methods[@]}"} ${peer_crop[@]+"${peer_crop[@]}"} | tee "$out/comparison.txt"
if awk -v s="$seconds" -v t="$trace_seconds" 'BEGIN { exit !(s > t + 0.05) }'; then
    # A repeated trace's motion repeats with every pass: its energy sits at
    # the repeat's rate and its multiples, so the share below the band says
    # where those fall more than what the method did. The note gives the
    # table's own range and band (columns 12 and 15 of the CSV; the quoted
    # settings come after them).
    range=$(awk -F, 'NR > 1 && $12 != "" {
            if (n++ == 0 || $12 < lo) lo = $12; if (n == 1 || $12 > hi) hi = $12; band = $15 }
        END { if (n) printf " (%.3f to %.3f here, below %.2f Hz)", lo, hi, band }' \
        "$out/compare/comparison.csv" 2>/dev/null || true)
    echo "note: the clip repeats the $trace_seconds s trace, so every method's motion repeats with it and the" \
        "stability score${range} says where the repeats fall against its band more than what the method" \
        "does: it does not rank them; rank by residual motion and wobble" |
        tee -a "$out/comparison.txt"
fi

step $((n + 1)) "drawing the plots"
plots=$repo/tools/shake/plots
for script in angles window tables comparison; do
    /usr/bin/python3 "$plots/$script.py" "$out" >/dev/null
done

step $((n + 2)) "making the side-by-side video"
/usr/bin/python3 "$plots/side_by_side.py" "$out" ${methods[@]+"${methods[@]}"} >/dev/null

cat <<DONE

Shake lab outputs for $name:
  clip (input, library output, tables):  $out
  comparison table and CSV:              $out/comparison.txt, $out/compare/comparison.csv
  peer videos and per-pair motion:       $out/compare/
  plots (angles, window, tables, metrics): $out/plots/*.png
  side-by-side video:                    $out/plots/side_by_side.mp4
DONE
if [ "$tune" = 1 ]; then
    cat <<TUNED
  tuned set-ups (eis-tune):              $out/tune/tuned.json, $out/tune/policy.json
  tuning report and plots:               $out/tune/report.txt, $out/tune/report/*.png
  tuned and policy clips:                $out/tuned, $out/policy
TUNED
fi
