#!/usr/bin/env bash
# Checks the include directions of the library's folders (docs/architecture.md):
#
#   shared/   includes only shared/
#   motion/   shared/, motion/
#   warp/     shared/, motion/ (its record types), warp/
#   window/   shared/, warp/, motion/, window/
#   channel/  anything: it composes the whole context
#
# and that no file outside channel/ names channel_context (a forward
# declaration would hand the whole context past the include rules).
#
# A crossing that the tree still has may be listed below, file by file,
# until it is removed; any other crossing fails the check, and so does a
# listed one that is gone (so that the list stays true).
#
#   scripts/check-includes.sh           check src/
#   scripts/check-includes.sh --graph   print which folder includes which
set -euo pipefail
cd "$(dirname "$0")/../src"

# None left; a crossing that must stay for a while is listed here as
# from-file:included-header.
allowed_crossings=(
)

may_include() { # from-folder to-folder
    case "$1:$2" in
        shared:shared | motion:shared | motion:motion | warp:shared | warp:motion | warp:warp) return 0 ;;
        window:shared | window:warp | window:motion | window:window | channel:*) return 0 ;;
    esac
    return 1
}

# file:included-header for every include of one of the library's folders.
edges() {
    grep -HoE '^#include "(shared|motion|warp|window|channel)/[^"]+"' */*.h */*.cpp |
        sed -E 's/:#include "(.*)"$/:\1/' | sort -u
}

if [ "${1:-}" = "--graph" ]; then
    edges | sed -E 's#^([^/]+)/[^:]*:([^/]+)/.*#\1 -> \2#' | awk '$1 != $3' | sort | uniq -c |
        awk '{ printf "%-8s -> %-8s %d\n", $2, $4, $1 }'
    exit 0
fi

status=0
found=()
while IFS= read -r edge; do
    file=${edge%%:*}
    header=${edge#*:}
    from=${file%%/*}
    to=${header%%/*}
    may_include "$from" "$to" && continue
    found+=("$edge")
    if [[ " ${allowed_crossings[*]} " != *" $edge "* ]]; then
        echo "check-includes: $file includes $header: $from/ may not include $to/" >&2
        status=1
    fi
done < <(edges)
while IFS= read -r use; do
    echo "check-includes: $use: only channel/ may name channel_context" >&2
    status=1
done < <(grep -HnwE 'channel_context' shared/* motion/* warp/* window/* | cut -d: -f1,2)
for edge in "${allowed_crossings[@]}"; do
    if [[ " ${found[*]} " != *" $edge "* ]]; then
        echo "check-includes: $edge is no longer a crossing: take it off the list" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "check-includes: $(edges | wc -l) includes checked, ${#allowed_crossings[@]} listed crossings left"
exit $status
