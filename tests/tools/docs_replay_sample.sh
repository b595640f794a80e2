#!/bin/sh
# The sample output in docs/replay.md is what eis-replay prints for hero5.csv:
# the first JSON line, the CSV header and first row, and the summary. The
# replay is the same on every machine, so the samples can be checked as they
# are; scripts/doc-figures.sh writes them anew.
#
#   docs_replay_sample.sh DOC TRACE [EMULATOR...] EIS_REPLAY
set -eu
doc=$1
trace=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset UTILS_LOG_LEVEL
"$@" "$trace" >"$tmp/json" 2>"$tmp/err"
"$@" "$trace" --format csv >"$tmp/csv" 2>/dev/null
status=0
check() { # what, the line of the run, the pattern of the doc's line
    documented=$(grep -E "$3" "$doc" | head -n 1)
    if [ "$documented" != "$2" ]; then
        printf 'docs_replay_sample: %s differs (scripts/doc-figures.sh rewrites it)\n  %s: %s\n  run: %s\n' \
            "$1" "$doc" "$documented" "$2"
        status=1
    fi
}
check "the first JSON line" "$(head -n 1 "$tmp/json")" '^\{"frame":1,'
check "the CSV header" "$(head -n 1 "$tmp/csv")" '^frame,tag,'
check "the first CSV row" "$(sed -n 2p "$tmp/csv")" '^1,1,'
check "the summary" "$(grep '^eis-replay: summary ' "$tmp/err")" '^eis-replay: summary '
[ "$status" -eq 0 ] && echo "docs_replay_sample: docs/replay.md's samples match the run"
exit "$status"
