#!/usr/bin/env bash
# The library computes the same warps on x86-64 and on aarch64: the
# determinism tool runs over a recorded gyro trace natively and under qemu,
# and the two outputs (every warp descriptor and table as hex, and the
# detected vibration frequencies) must agree byte for byte.
#
#   scripts/test-determinism.sh [TRACE.csv [frames]]   (default: hero5.csv beside the repository,
#                                                     300 frames; a path relative to the caller)
#
# The builds are the plain one of scripts/test.sh (build/release) and the
# cross build of scripts/test-aarch64.sh (build/aarch64), so that a run after
# those only builds the tool; EIS_NATIVE_BUILD_DIR and EIS_AARCH64_BUILD_DIR
# choose others.
set -euo pipefail
case "${1:-}" in
-h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
-*) echo "test-determinism: error: unknown option $1 (see --help)" >&2; exit 2 ;;
esac
if [ $# -gt 2 ]; then
    echo "test-determinism: error: a trace and a frame count at most, got $* (see --help)" >&2
    exit 2
fi
trace=${1:-$(dirname "$0")/../../shared/data/gyro/hero5.csv}
frames=${2:-300}
# Checked before anything is installed or built.
if ! [[ "$frames" =~ ^[1-9][0-9]{0,4}$ ]] || [ "$frames" -gt 100000 ]; then
    echo "test-determinism: error: frames must be a whole number from 1 to 100000, got \"$frames\" (see --help)" >&2
    exit 2
fi
if [ ! -f "$trace" ] || [ ! -r "$trace" ]; then
    echo "test-determinism: error: cannot read trace $trace" >&2
    exit 1
fi
trace=$(realpath "$trace")
cd "$(dirname "$0")/.."
scripts/install-deps.sh aarch64 tests
native=${EIS_NATIVE_BUILD_DIR:-build/release}
cross=${EIS_AARCH64_BUILD_DIR:-build/aarch64}
jobs=$(nproc)

echo "== determinism: x86-64 against aarch64 (qemu), $(basename "$trace"), $frames frames"
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$native" -j"$jobs" --target eis-determinism
cmake --build "$cross" -j"$jobs" --target eis-determinism

out_native="$native/determinism.txt"
out_cross="$cross/determinism.txt"
export UTILS_LOG_LEVEL=error
"$native/tools/eis-determinism" "$trace" "$frames" >"$out_native"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$cross/tools/eis-determinism" "$trace" "$frames" >"$out_cross"

# Names the first differences: the warp, the line and, in a table, the
# element (int16, little-endian in the hex) with both values.
explain() { # native cross
    awk '
    function hexval(h,   i, v) {
        v = 0
        for (i = 1; i <= length(h); ++i)
            v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
        return v
    }
    function s16(h,   v) { # four hex digits, low byte first
        v = hexval(substr(h, 3, 2) substr(h, 1, 2))
        return v >= 32768 ? v - 65536 : v
    }
    NR == FNR { line[FNR] = $0; next }
    {
        mine = line[FNR]
        if ($1 ~ /^(warp|close)$/)
            where = $0
        if (mine == $0)
            next
        split(mine, a, " ")
        if (($1 == "hor" || $1 == "ver") && a[1] == $1 && length(a[2]) == length($2)) {
            for (i = 1; substr(a[2], i, 1) == substr($2, i, 1); ++i)
                ;
            e = int((i - 1) / 4)
            printf "  %s: %s table element %d: x86-64 %d, aarch64 %d\n", where, $1, e,
                s16(substr(a[2], 4 * e + 1, 4)), s16(substr($2, 4 * e + 1, 4))
        } else {
            printf "  %s, line %d:\n    x86-64  %s\n    aarch64 %s\n", where, FNR, substr(mine, 1, 160), substr($0, 1, 160)
        }
        if (++shown == 10)
            exit
    }' "$1" "$2"
}

if ! cmp "$out_native" "$out_cross"; then
    {
        echo "DETERMINISM FAILURE: x86-64 and aarch64 computed different warps"
        explain "$out_native" "$out_cross"
        echo "full outputs: $out_native $out_cross"
    } >&2
    exit 1
fi
echo "$(grep -c '^descriptor' "$out_native") warps and the vibration frequencies agree ($(wc -c <"$out_native") bytes)"
