#!/usr/bin/env bash
# What scripts/test.sh reports of its suites (scripts/suite-results.sh), on
# the logs of real ctest runs of a small project: a passing, a skipped and a
# failing test; a run that selects no test; the fuzzing run's count line; a
# suite without counts that passed or failed.
#
#   suite_results_test.sh SUITE_RESULTS_SH
set -uo pipefail
# shellcheck source=scripts/suite-results.sh
. "$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
expect() { # what expected actual
    if [ "$2" != "$3" ]; then
        printf 'suite_results: %s: expected "%s", got "%s"\n' "$1" "$2" "$3"
        status=1
    fi
}

mkdir "$tmp/project"
cat >"$tmp/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(suite NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME fails COMMAND false)
CMAKE
cmake -S "$tmp/project" -B "$tmp/build" >/dev/null || { echo "suite_results: cmake failed"; exit 1; }

rc=0
ctest --test-dir "$tmp/build" --no-tests=error >"$tmp/mixed.log" 2>&1 || rc=$?
expect "mixed run" "1 1 1" "$(suite_counts "$tmp/mixed.log" "$rc")"
expect "closing lines" "67% tests passed, 1 tests failed out of 3" "$(closing_lines "$tmp/mixed.log" | head -n 1)"
rc=0
ctest --test-dir "$tmp/build" --no-tests=error -R passes >"$tmp/pass.log" 2>&1 || rc=$?
expect "passing run" "1 0 0" "$(suite_counts "$tmp/pass.log" "$rc")"
rc=0
ctest --test-dir "$tmp/build" --no-tests=error -R nothing >"$tmp/none.log" 2>&1 || rc=$?
expect "a run of no test" "0 1 0" "$(suite_counts "$tmp/none.log" "$rc")"
printf 'setup_record_fuzz: Done 100 runs\nfuzz: 2 passed, 0 failed\n' >"$tmp/fuzz.log"
expect "fuzzing" "2 0 0" "$(suite_counts "$tmp/fuzz.log" 0)"
echo "clang-tidy: 40 files of src/ clean" >"$tmp/tidy.log"
expect "a check that passed" "1 0 0" "$(suite_counts "$tmp/tidy.log" 0)"
expect "a check that failed" "0 1 0" "$(suite_counts "$tmp/tidy.log" 2)"

print_summary "$tmp" "a 1 0 0 5" "b 2 0 1 65" >"$tmp/ok" && rc=0 || rc=$?
expect "summary of passing suites: status" 0 "$rc"
expect "summary of passing suites: last line" "3 passed, 0 failed, 1 skipped" "$(tail -n 1 "$tmp/ok")"
expect "summary: the total row" "total              3       0        1    1m 10s" "$(grep '^total' "$tmp/ok")"
print_summary "$tmp" "a 1 0 0 5" "b 0 1 0 5" >"$tmp/bad" && rc=0 || rc=$?
expect "summary with a failure: status" 1 "$rc"
expect "summary with a failure: verdict" "test.sh: FAILED: b (logs in $tmp/)" "$(tail -n 2 "$tmp/bad" | head -n 1)"
expect "summary with a failure: last line" "1 passed, 1 failed, 0 skipped" "$(tail -n 1 "$tmp/bad")"
[ "$status" -eq 0 ] && echo "suite_results: counts and summary as expected"
exit "$status"
