#!/usr/bin/env bash
# Replays every trace in ../shared/data/gyro under a matrix of set-ups and
# writes each run's report and table dump into one folder, so that two
# builds (before and after a change, or x86-64 and aarch64) can be compared
# byte for byte:
#
#   scripts/replay-matrix.sh BUILD_DIR OUT_DIR            run the matrix with BUILD_DIR/tools/eis-replay
#   scripts/replay-matrix.sh --compare OUT_A OUT_B        compare two runs; exit 1 on any difference
#
# An aarch64 build (cmake/toolchain-aarch64.cmake) runs under qemu-aarch64.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--compare" ]; then
    [ $# -eq 3 ] || { echo "usage: $0 --compare OUT_A OUT_B" >&2; exit 2; }
    if diff -rq "$2" "$3" >&2; then
        echo "replay-matrix: $(find "$2" -name '*.bin' | wc -l) runs identical"
        exit 0
    fi
    echo "replay-matrix: runs differ" >&2
    exit 1
fi
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR | --compare OUT_A OUT_B" >&2; exit 2; }
build=$1
out=$2
tool="$build/tools/eis-replay"
[ -x "$tool" ] || { echo "replay-matrix: no eis-replay in $build (build the target eis-replay)" >&2; exit 1; }
runner=()
if [ "$(uname -m)" != aarch64 ] && readelf -h "$tool" | grep -q 'Machine:.*AArch64'; then
    runner=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
fi

declare -A setups=(
    [default]='{}'
    [uhd]='{"vin":{"width":3840,"height":2160},"premain":{"width":3840,"height":2160},"output":{"width":3840,"height":2160},"eis_output_width":3072,"eis_output_height":1728}'
    [sensor1]='{"sensor_type":1}'
    [sensor2]='{"sensor_type":2}'
    [skip_lens_map]='{"filter_flags":2}'
    [skip_sensor2_smooth]='{"filter_flags":2,"sensor_type":2,"smooth_window":5,"pitch_smooth_gain":0.5,"yaw_smooth_gain":0.5,"rotate_smooth_gain":0.5,"pitch_smooth_steepness":2,"yaw_smooth_steepness":2,"rotate_smooth_steepness":2}'
    [records56]='{"gyro_sample_rate":1680}'
    [smooth]='{"smooth_window":9,"pitch_smooth_gain":0.8,"yaw_smooth_gain":0.7,"rotate_smooth_gain":0.6,"pitch_smooth_steepness":3,"yaw_smooth_steepness":4,"rotate_smooth_steepness":5}'
    [off_centre]='{"opt_center":{"x":980,"y":520}}'
    [adaptive_vibration]='{"filter_flags":4,"vibration_detect":1,"filter_scale_pitch":200,"filter_scale_yaw":200,"filter_scale_rotate":200}'
    [path_k0]='{"path":{"mode":1}}'
    [path_k8]='{"path":{"mode":1,"lookahead_frames":8,"recentre_frames":120}}'
)

mkdir -p "$out"
export UTILS_LOG_LEVEL=error
for trace in "$repo"/../shared/data/gyro/*.csv; do
    name=$(basename "$trace" .csv)
    for s in "${!setups[@]}"; do
        echo "${setups[$s]}" >"$out/$s.json"
        "${runner[@]}" "$tool" "$trace" --setup "$out/$s.json" --dump "$out/$name-$s.bin" \
            >"$out/$name-$s.jsonl" 2>"$out/$name-$s.err" || {
            echo "replay-matrix: $name with $s failed: $(tail -1 "$out/$name-$s.err")" >&2
            exit 1
        }
        # Keep only the summary of standard error: log lines may carry timing.
        grep '^eis-replay: summary' "$out/$name-$s.err" >"$out/$name-$s.summary" || true
        rm "$out/$name-$s.err"
    done
done
echo "replay-matrix: $(find "$out" -name '*.bin' | wc -l) runs in $out"
