#!/usr/bin/env bash
# Builds eis-tune and searches the set-up that stabilises the given gyro
# traces best (docs/tuning.md), then draws the report's plots.
#
#   scripts/tune.sh TRACE.csv... --out FILE.json [eis-tune options]
#   scripts/tune.sh ../shared/data/gyro/hero5.csv --seconds 10 --out build/tune/hero5.json
#
# Arguments go to eis-tune unchanged, paths relative to the caller; the
# build is scripts/eis's (EIS_BUILD_DIR).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$("$repo/scripts/eis" --build tune)

# Where the report goes: --report DIR, or beside --out.
out="" report=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
    --out) out=${args[i + 1]:-} ;;
    --out=*) out=${args[i]#--out=} ;;
    --report) report=${args[i + 1]:-} ;;
    --report=*) report=${args[i]#--report=} ;;
    esac
done
"$build/tools/eis-tune" "$@"
if [ -z "$report" ] && [ -n "$out" ]; then
    report=${out%.json}-report
fi
if [ -n "$report" ] && [ -f "$report/tradeoff.csv" ]; then
    /usr/bin/python3 "$repo/tools/shake/tune/plots.py" "$report" >/dev/null
    echo "plots: $report/tradeoff.png, $report/sensitivity.png" >&2
fi
