#!/usr/bin/env bash
# The scripts check their arguments before they install, build or render
# anything: a bad value is one error line and exit status 2, --help is the
# usage on standard output and exit status 0, and the build folder is never
# made.
#
#   scripts_early_test.sh CHECKOUT
set -uo pipefail
checkout=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
export EIS_BUILD_DIR=$tmp/build EIS_SHAKE_OUT_DIR=$tmp/out EIS_NATIVE_BUILD_DIR=$tmp/build EIS_AARCH64_BUILD_DIR=$tmp/build
expect_refusal() { # message, then the command
    local message=$1
    shift
    "$@" >"$tmp/out.txt" 2>"$tmp/err.txt"
    local rc=$?
    if [ $rc -ne 2 ] || [ "$(wc -l <"$tmp/err.txt")" -ne 1 ] || ! grep -qF "$message" "$tmp/err.txt" ||
        [ -s "$tmp/out.txt" ] || [ -e "$tmp/build" ] || [ -e "$tmp/out" ]; then
        echo "scripts_early: $*: exit $rc, expected 2 and the one line \"$message\", with nothing built:"
        cat "$tmp/err.txt"
        status=1
    fi
}
expect_help() { # a text of the usage, then the command
    local text=$1
    shift
    "$@" >"$tmp/out.txt" 2>"$tmp/err.txt"
    local rc=$?
    if [ $rc -ne 0 ] || ! grep -qF -- "$text" "$tmp/out.txt" || [ -s "$tmp/err.txt" ] || [ -e "$tmp/build" ] ||
        [ -e "$tmp/out" ]; then
        echo "scripts_early: $*: exit $rc, expected 0 and the usage with \"$text\" on standard output, with nothing built:"
        cat "$tmp/out.txt" "$tmp/err.txt"
        status=1
    fi
}
lab=$checkout/scripts/shake-lab.sh
expect_refusal 'error: --seconds must be a number from 0.000001 to 3600, got "abc"' "$lab" --seconds abc
expect_refusal 'error: --seconds needs a value' "$lab" --seconds
expect_refusal 'error: --min-crop must be a number from 0.05 to 1, got "2"' "$lab" --tune --min-crop 2
expect_refusal 'error: --max-fallback needs --tune' "$lab" --max-fallback 0.1
expect_refusal 'error: unknown option --frames' "$lab" --frames 3
expect_refusal 'error: one trace at most, got a.csv and b.csv' "$lab" a.csv b.csv
expect_refusal 'error: --miscalibrate takes neither --tune, --setup nor --loop' "$lab" --miscalibrate --loop
expect_refusal 'error: --seconds must be a number from 0.000001 to 3600, got "x"' "$lab" --miscalibrate --seconds x
expect_refusal 'error: --truth needs a file' "$lab" --miscalibrate --truth
expect_refusal 'error: unknown option --frames' "$lab" --miscalibrate --frames 3
expect_refusal 'error: --lens must be equidistant or table, got "fisheye"' "$lab" --miscalibrate --lens fisheye
expect_refusal 'error: --seconds must be a number from 0.000001 to 3600, got "-1"' "$lab" --miscalibrate --lens table --seconds -1
expect_refusal 'error: --noise must be a number from 0 to 100, got "x"' "$lab" --miscalibrate --noise x
expect_refusal 'error: --codec must be none, h264 or h265, got "vp9"' "$lab" --miscalibrate --codec vp9
expect_refusal 'error: --blur-ms must be a number from 0 to 1000, got "-2"' \
    "$checkout/scripts/shake-lab-miscalibrate.sh" --blur-ms -2
expect_refusal 'eis: error: no tool "nosuch"' "$checkout/scripts/eis" nosuch
expect_refusal 'eis: error: no tool "nosuch"' "$checkout/scripts/eis" --build replay nosuch
expect_refusal 'eis: error: no tool given' "$checkout/scripts/eis"
expect_refusal 'doc-figures.sh: error: unknown option --frames' "$checkout/scripts/doc-figures.sh" --frames
expect_refusal 'test.sh: error: no arguments expected, got --quick' "$checkout/scripts/test.sh" --quick
expect_refusal 'test-determinism: error: frames must be a whole number from 1 to 100000, got "0"' \
    "$checkout/scripts/test-determinism.sh" "$checkout/tests/tools/data/short_trace.csv" 0
expect_refusal 'test-determinism: error: unknown option --frames' "$checkout/scripts/test-determinism.sh" --frames
expect_help 'scripts/shake-lab.sh [TRACE.csv] --tune' "$lab" --help
expect_help 'The whole test suite' "$checkout/scripts/test.sh" --help
expect_help 'scripts/test-determinism.sh [TRACE.csv [frames]]' "$checkout/scripts/test-determinism.sh" --help
expect_help 'scripts/shake-lab.sh [TRACE.csv] --tune' "$lab" --miscalibrate --help
expect_help 'scripts/eis --build TOOL...' "$checkout/scripts/eis" --help
expect_help 'scripts/doc-figures.sh --no-runs' "$checkout/scripts/doc-figures.sh" --help
expect_refusal 'board-comparison: error: no truth file "nosuch.json"' "$checkout/scripts/board-comparison.sh" nosuch.json
expect_refusal 'usage: scripts/board-comparison.sh' "$checkout/scripts/board-comparison.sh" \
    "$checkout/tools/shake/calibrate/truths/lens_barrel120.json" --frames 3
exit $status
