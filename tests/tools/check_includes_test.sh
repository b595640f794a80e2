#!/usr/bin/env bash
# scripts/check-includes.sh on copies of the checkout's src/ and tools/: the
# copy as it is passes, and each planted violation fails with a line that
# names the file and the rule.
#
#   check_includes_test.sh CHECKOUT
set -uo pipefail
checkout=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

fresh_copy() {
    rm -rf "$tmp/tree"
    mkdir -p "$tmp/tree"
    cp -r "$checkout/src" "$checkout/tools" "$tmp/tree/"
}

# expect_failure NAME "TEXT IN THE MESSAGE": after the plant, the check fails saying it.
expect_failure() {
    local out
    if out=$(EIS_CHECK_ROOT="$tmp/tree" "$checkout/scripts/check-includes.sh" 2>&1); then
        echo "check_includes: $1: the check passed a planted violation"
        status=1
    elif [[ "$out" != *"$2"* ]]; then
        echo "check_includes: $1: expected \"$2\" in: $out"
        status=1
    fi
}

fresh_copy
if ! out=$(EIS_CHECK_ROOT="$tmp/tree" "$checkout/scripts/check-includes.sh" 2>&1); then
    echo "check_includes: the checkout's own copy fails: $out"
    status=1
fi

fresh_copy
echo '#include "clip_render.h"' >>"$tmp/tree/tools/common/trace_csv.cpp"
expect_failure "common includes the lab" "tools/common/ may not include tools/shake/render/"

fresh_copy
echo '#include "table_dump.h"' >>"$tmp/tree/tools/common/trace_csv.h"
echo '#include "trace_csv.h"' >>"$tmp/tree/tools/common/table_dump.cpp"
expect_failure "a circle of tools modules" "include circle in tools/"

fresh_copy
echo '#include "float_math.h"' >>"$tmp/tree/tools/replay/main.cpp"
expect_failure "a tool includes a library internal" "the tools use the public header only"

fresh_copy
echo '#include "../common/tool_error.h"' >>"$tmp/tree/tools/replay/main.cpp"
expect_failure "a path into another folder" "the tools include by name"

fresh_copy
echo '#include "report_lines.h"' >>"$tmp/tree/tools/shake/render/clip_render.cpp"
expect_failure "one program includes another's" "tools/shake/render/ may not include tools/replay/"

fresh_copy
echo '#include "channel/channel_context.h"' >>"$tmp/tree/src/warp/lens_model.cpp"
expect_failure "a library folder crossing" "warp/ may not include channel/"

fresh_copy
echo 'void f(channel_context &ctx) { writable_setup(ctx).channel = 0; }' >>"$tmp/tree/src/channel/frame_loop.cpp"
expect_failure "a thread writes the set-up" "channel/frame_loop.cpp: only the set-up"

exit $status
