#!/usr/bin/env bash
# Writes the measured figures of the docs anew, so that they match a run:
#
#   docs/replay.md      the sample output of eis-replay on hero5.csv (the
#                       test docs_replay_sample checks it on every run)
#   docs/shake-lab.md   its "Measured" figures between the doc-figures
#                       markers: hero5's comparison as scripts/shake-lab.sh
#                       prints it and the mean figures of every trace, with
#                       the commit and the machine they were measured on
#
#   scripts/doc-figures.sh                  both (the shake lab on every trace: some minutes each)
#   scripts/doc-figures.sh --replay-only    the replay samples only (seconds)
#   scripts/doc-figures.sh --no-runs        both, the shake lab's figures from its last runs here
#   EIS_BUILD_DIR=DIR                       build in DIR (default: the shake lab's build/shake-lab-build)
#
# The clips go to build/doc-figures/<trace>/.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data=$repo/../shared/data/gyro
replay_only=0
runs=1
[ $# -le 1 ] || { echo "doc-figures.sh: error: one option at most, got $* (see --help)" >&2; exit 2; }
case "${1:-}" in
--replay-only) replay_only=1 ;;
--no-runs) runs=0 ;;
-h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
"") ;;
*) echo "doc-figures.sh: error: unknown option $1 (see --help)" >&2; exit 2 ;;
esac
out=$repo/build/doc-figures

changes=""
git -C "$repo" diff --quiet HEAD -- || changes=" with uncommitted changes"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
origin="commit $(git -C "$repo" rev-parse --short HEAD)$changes, $(uname -m), $(nproc) cores${cpu:+ ($cpu)}, $(date -u +%Y-%m-%d)"

# The replay samples: the build the shake lab uses has eis-replay too.
build=$("$repo/scripts/eis" --build replay render compare)
export EIS_BUILD_DIR=$build # the shake lab's runs below use the same build
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
(
    unset UTILS_LOG_LEVEL
    "$build/tools/eis-replay" "$data/hero5.csv" >"$samples/json" 2>"$samples/err"
    "$build/tools/eis-replay" "$data/hero5.csv" --format csv >"$samples/csv" 2>/dev/null
)
/usr/bin/python3 - "$repo/docs/replay.md" "$samples" <<'PY'
import re, sys
doc, samples = sys.argv[1:3]
json_first = open(f"{samples}/json").readline().rstrip("\n")
csv_lines = open(f"{samples}/csv").read().splitlines()
summary = next(l for l in open(f"{samples}/err").read().splitlines() if l.startswith("eis-replay: summary "))
text = open(doc).read()
for pattern, line in ((r'^\{"frame":1,.*$', json_first), (r"^frame,tag,.*$", csv_lines[0]),
                      (r"^1,1,.*$", csv_lines[1]), (r"^eis-replay: summary .*$", summary)):
    text, n = re.subn(pattern, lambda _: line, text, count=1, flags=re.M)
    if n != 1:
        sys.exit(f"doc-figures.sh: no line for {line[:30]}... in {doc}")
open(doc, "w").write(text)
PY
echo "doc-figures.sh: docs/replay.md's samples written"
[ "$replay_only" -eq 0 ] || exit 0

# The shake lab on every trace, hero5 first (its comparison is shown whole).
traces=("$data/hero5.csv")
for t in "$data"/*.csv; do
    [ "$(basename "$t")" = hero5.csv ] || traces+=("$t")
done
if [ "$runs" -eq 1 ]; then
    rm -f "$out/origin.txt"
    for t in "${traces[@]}"; do
        name=$(basename "$t" .csv)
        echo "doc-figures.sh: the shake lab on $name"
        EIS_SHAKE_OUT_DIR=$out/$name "$repo/scripts/shake-lab.sh" "$t" >/dev/null
    done
    echo "$origin" >"$out/origin.txt"
fi
[ -f "$out/origin.txt" ] || { echo "doc-figures.sh: error: no complete runs in $out (run without --no-runs)" >&2; exit 1; }
/usr/bin/python3 - "$repo/docs/shake-lab.md" "$out" "${traces[@]}" <<'PY'
import csv, os, re, sys
doc, out, traces = sys.argv[1], sys.argv[2], sys.argv[3:]
origin = open(os.path.join(out, "origin.txt")).read().strip()
names = [os.path.basename(t)[:-len(".csv")] for t in traces]
comparison = open(os.path.join(out, names[0], "comparison.txt")).read().rstrip("\n")
with open(os.path.join(out, names[0], "clip.json")) as f:
    import json
    frames = json.load(f)["frames"]
# The library's rows (its default set-up, and its path controller at
# look-ahead 0 and 8 frames) beside the peers; the wobble at equal crop.
MOTION_ROWS = ["input", "library", "path-k0", "path-k8", "vidstab", "deshake"]
WOBBLE_ROWS = ["input", "library", "path-k0", "path-k8", "vidstab_zoom", "deshake_zoom"]
rows = []
for name in names:
    with open(os.path.join(out, name, "compare", "comparison.csv"), newline="") as f:
        table = {r["method"]: r for r in csv.DictReader(f)}
    missing = [m for m in MOTION_ROWS + WOBBLE_ROWS if m not in table]
    if missing:
        sys.exit(f"doc-figures.sh: no row {', '.join(missing)} in {name}'s comparison (run without --no-runs)")
    motion = " / ".join(f'{float(table[m]["motion_mean_px"]):.2f}' for m in MOTION_ROWS)
    wobble = " / ".join(f'{float(table[m]["wobble_mean_px"]):.2f}' for m in WOBBLE_ROWS)
    rows.append(f"| {name} | {motion} | {wobble} |")
block = "\n".join([
    "<!-- doc-figures: begin (written by scripts/doc-figures.sh; edits here are overwritten) -->",
    f"Measured by `scripts/doc-figures.sh` at {origin}.",
    "",
    "The default set-up (1080p30, 0.8 crop, equidistant lens), the default chart and",
    f"`scripts/shake-lab.sh`'s default clip ({frames} frames of `hero5.csv`, the trace repeated forward and",
    "backward); `path-k0` and `path-k8` are the library with the path controller on top of the default",
    "set-up, at a look-ahead of 0 and 8 frames:",
    "",
    "```",
    comparison,
    "```",
    "",
    "Every trace the same way (mean figures in input px; `vidstab_zoom` and `deshake_zoom` for the",
    "wobble, so that the crops are equal):",
    "",
    f"| trace | motion: {' / '.join(MOTION_ROWS)} | wobble: {' / '.join(WOBBLE_ROWS)} |",
    "|---|---|---|",
    *rows,
    "<!-- doc-figures: end -->",
])
text = open(doc).read()
text, n = re.subn(r"<!-- doc-figures: begin.*?<!-- doc-figures: end -->", lambda _: block, text, count=1, flags=re.S)
if n != 1:
    sys.exit(f"doc-figures.sh: no doc-figures markers in {doc}")
open(doc, "w").write(text)
PY
echo "doc-figures.sh: docs/shake-lab.md's measured figures written ($(cat "$out/origin.txt"))"
