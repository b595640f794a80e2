#!/bin/sh
# eis-example as a new user runs it: after the second open the channel
# stabilises again (the example switches warp output back on, which a close
# switches off), and without --verbose only the example's lines appear.
#
#   example_test.sh [EMULATOR...] EIS_EXAMPLE
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset UTILS_LOG_LEVEL
fail() {
    cat "$tmp/out" "$tmp/err"
    echo "example: $*"
    exit 1
}
"$@" 5 >"$tmp/out" 2>"$tmp/err" || fail "exit status $?"
[ "$(grep -c '^-- open' "$tmp/out")" -eq 2 ] || fail "expected two opens"
# Full warps (both tables on) in each run, the second included.
awk '/^-- open/ { run++ } /hor table on .* ver table on/ { full[run]++ }
     END { exit !(full[1] > 0 && full[2] > 0) }' "$tmp/out" || fail "a run without full warps"
[ ! -s "$tmp/err" ] || fail "the library's lines reached standard error without --verbose"
"$@" --verbose 1 >"$tmp/out" 2>"$tmp/err" || fail "--verbose run failed"
grep -q '^info eis_open_mc: Open EIS for channel 0\.$' "$tmp/err" || fail "--verbose shows no open line"
# Its command line: --help is the usage, a bad argument one line and exit 2
# before the library is touched.
"$@" --help >"$tmp/out" 2>"$tmp/err" || fail "--help: exit status $?"
grep -q '^usage: eis-example \[--verbose\] \[frames\]$' "$tmp/out" && [ ! -s "$tmp/err" ] || fail "--help shows no usage"
for bad in --frames 0 x5 "5 6"; do
    rc=0
    # shellcheck disable=SC2086 # "5 6" is two arguments
    "$@" $bad >"$tmp/out" 2>"$tmp/err" || rc=$?
    [ "$rc" -eq 2 ] && [ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] &&
        grep -q '^eis-example: error: .* (see --help)$' "$tmp/err" || fail "$bad: exit status $rc, expected 2 and one error line"
done
echo "example: both runs stabilise; its command line is checked"
