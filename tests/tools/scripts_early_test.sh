#!/usr/bin/env bash
# The scripts check their arguments before they install, build or render
# anything: a bad value is one error line and exit status 2, and the build
# folder is never made.
#
#   scripts_early_test.sh CHECKOUT
set -uo pipefail
checkout=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
export EIS_BUILD_DIR=$tmp/build EIS_SHAKE_OUT_DIR=$tmp/out
expect_refusal() { # message, then the command
    local message=$1
    shift
    "$@" >"$tmp/out.txt" 2>"$tmp/err.txt"
    local rc=$?
    if [ $rc -ne 2 ] || ! head -n 1 "$tmp/err.txt" | grep -qF "$message" || [ -e "$tmp/build" ] || [ -e "$tmp/out" ]; then
        echo "scripts_early: $*: exit $rc, expected 2 and \"$message\" first, with nothing built:"
        cat "$tmp/err.txt"
        status=1
    fi
}
expect_refusal 'error: --seconds must be a number from 0.000001 to 3600, got "abc"' \
    "$checkout/scripts/shake-lab.sh" --seconds abc
expect_refusal 'error: --min-crop must be a number from 0.05 to 1, got "2"' \
    "$checkout/scripts/shake-lab.sh" --tune --min-crop 2
expect_refusal 'error: unknown option --frames' "$checkout/scripts/shake-lab.sh" --frames 3
expect_refusal 'eis: error: no tool "nosuch"' "$checkout/scripts/eis" nosuch
expect_refusal 'board-comparison: error: no truth file "nosuch.json"' "$checkout/scripts/board-comparison.sh" nosuch.json
expect_refusal 'usage: scripts/board-comparison.sh' "$checkout/scripts/board-comparison.sh" \
    "$checkout/tools/shake/calibrate/truths/lens_barrel120.json" --frames 3
exit $status
