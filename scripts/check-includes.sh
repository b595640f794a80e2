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
# declaration would hand the whole context past the include rules), and that
# only the set-up writes the channel's set-up (writable_setup).
#
# The tools (tools/, docs/architecture.md "The tools") reach the library
# through its public header only, and their folders include downwards:
#
#   common/                      only common/
#   replay/ example/ determinism/  common/
#   shake/warper/                common/
#   shake/render/                common/, shake/warper/
#   shake/metrics/ shake/footage/  common/, shake/warper/, shake/render/
#   shake/stabilise/ shake/calibrate/  those and shake/footage/
#   shake/compare/ shake/tune/   common/, shake/warper/, shake/render/, shake/metrics/
#
# No header includes itself round a circle in src/, and no module of the
# tools (a header with its source) does in tools/.
#
# A crossing that the tree still has may be listed below, file by file,
# until it is removed; any other crossing fails the check, and so does a
# listed one that is gone (so that the list stays true).
#
#   scripts/check-includes.sh           check src/ and tools/
#   scripts/check-includes.sh --graph   print which folder includes which
#   EIS_CHECK_ROOT=DIR ...              check the tree at DIR instead (the check's own test)
set -euo pipefail
root=${EIS_CHECK_ROOT:-"$(dirname "$0")/.."}
cd "$root/src"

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
# The channel's set-up reaches the threads only through the context's const
# accessor, so that the compiler refuses a write; writable_setup is the one
# way round it, and only the set-up entry points take it.
setup_writers=" channel/channel_context.h channel/warp_param_init.cpp channel/path_channel.cpp "
while IFS= read -r file; do
    [[ "$setup_writers" == *" $file "* ]] && continue
    echo "check-includes: $file: only the set-up (warp_param_init.cpp, path_channel.cpp) may call writable_setup" >&2
    status=1
done < <(grep -lw writable_setup */*.h */*.cpp || true)
for edge in "${allowed_crossings[@]}"; do
    if [[ " ${found[*]} " != *" $edge "* ]]; then
        echo "check-includes: $edge is no longer a crossing: take it off the list" >&2
        status=1
    fi
done

# A circle: tsort names its members on standard error. In the tools FILE.h
# and FILE.cpp are one module, an include an edge from the including module
# to the included one.
circles() { # reads "from to" pairs; AREA names them in the message
    local loop
    loop=$(awk '$1 != $2' | tsort 2>&1 >/dev/null | grep -v '^tsort: -: input contains a loop:$' || true)
    [ -z "$loop" ] && return 0
    echo "check-includes: include circle in $1: $(echo "$loop" | sed 's/^tsort: //' | tr '\n' ' ')" >&2
    return 1
}
edges | grep '^[^:]*\.h:' | sed 's/:/ /' | circles src/ || status=1

src_includes=$(edges | wc -l)

# --- The tools ---------------------------------------------------------------
cd ../tools
tool_may_include() { # from-folder to-folder
    [ "$1" = "$2" ] && return 0
    case "$1:$2" in
        *:common) [ "$1" != common ] && return 0 ;;
    esac
    case "$1:$2" in
        shake/render:shake/warper) return 0 ;;
        shake/metrics:shake/warper | shake/metrics:shake/render) return 0 ;;
        shake/footage:shake/warper | shake/footage:shake/render) return 0 ;;
        shake/stabilise:shake/warper | shake/stabilise:shake/render | shake/stabilise:shake/footage) return 0 ;;
        shake/calibrate:shake/warper | shake/calibrate:shake/render | shake/calibrate:shake/footage) return 0 ;;
        shake/compare:shake/warper | shake/compare:shake/render | shake/compare:shake/metrics) return 0 ;;
        shake/tune:shake/warper | shake/tune:shake/render | shake/tune:shake/metrics) return 0 ;;
    esac
    return 1
}
declare -A home # header name -> folder under tools/
while IFS= read -r h; do
    home[${h##*/}]=${h%/*}
done < <(find . -name '*.h' | sed 's#^\./##')
tool_sources=$(find . -name '*.h' -o -name '*.c' -o -name '*.cpp' | sed 's#^\./##' | sort)
tool_edges=()
tool_includes=0
for file in $tool_sources; do
    from=${file%/*}
    while IFS= read -r header; do
        [ -z "$header" ] && continue
        tool_includes=$((tool_includes + 1))
        name=${header##*/}
        if [ "$header" != "$name" ]; then
            echo "check-includes: tools/$file includes \"$header\": the tools include by name, through their folders" >&2
            status=1
            continue
        fi
        to=${home[$name]:-}
        if [ -z "$to" ]; then
            # Outside tools/: the library's public header only.
            if [ "$name" != eis_mc.h ]; then
                echo "check-includes: tools/$file includes \"$header\": the tools use the public header only" >&2
                status=1
            fi
            continue
        fi
        tool_edges+=("${file%.*} $to/${name%.h}")
        tool_may_include "$from" "$to" && continue
        echo "check-includes: tools/$file includes $to/$name: tools/$from/ may not include tools/$to/" >&2
        status=1
    done < <(grep -oE '^#include "[^"]+"' "$file" | sed -E 's/^#include "(.*)"$/\1/')
done
printf '%s\n' "${tool_edges[@]}" | circles tools/ || status=1

[ $status -eq 0 ] && echo "check-includes: $src_includes includes in src/ and $tool_includes in tools/ checked, ${#allowed_crossings[@]} listed crossings left"
exit $status
