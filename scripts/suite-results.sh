# What scripts/test.sh reports of its suites: sourced by it (and by the test
# of these functions). Bash.

# The closing lines of the suite's last ctest run (from its percentage line
# on), or the last line of a suite that is not a ctest run.
closing_lines() {
    local from
    from=$(grep -n -E '^[0-9]+% tests passed' "$1" | tail -n 1 | cut -d: -f1)
    if [ -n "$from" ]; then
        tail -n +"$from" "$1"
    else
        tail -n 1 "$1"
    fi
}

# "passed failed skipped" of a suite: ctest's own count where it ran, the
# "N passed, N failed" line of the fuzzing run, or else one check that
# passed or failed. A suite that failed with no failing test (its build, say)
# counts one failure.
suite_counts() {
    local log=$1 status=$2 line total failed skipped passed
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        # ctest counts skipped and disabled tests as not failed.
        skipped=$(grep -c -E '^[[:space:]]*[0-9]+ - .* \((Skipped|Disabled)\)$' "$log")
        passed=$((total - failed - skipped))
    elif line=$(grep -E '^[a-z]+: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1) && [ -n "$line" ]; then
        passed=$(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$line")
        failed=$(sed -E 's/.*passed, ([0-9]+) failed/\1/' <<<"$line")
        skipped=0
    elif [ "$status" -eq 0 ]; then
        passed=1 failed=0 skipped=0
    else
        passed=0 failed=1 skipped=0
    fi
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    echo "$passed $failed $skipped"
}

minutes() { printf '%dm %02ds' $(($1 / 60)) $(($1 % 60)); }

# print_summary LOG_DIR "NAME PASSED FAILED SKIPPED SECONDS"...: the table of
# the suites, a line naming the failed ones, and the last line
# "N passed, N failed, N skipped". Its status is 0 when nothing failed.
print_summary() {
    local logs=$1 row name passed failed skipped seconds
    shift
    local total_passed=0 total_failed=0 total_skipped=0 total_seconds=0 failed_suites=()
    echo
    printf '%-12s %7s %7s %8s %9s\n' suite passed failed skipped time
    for row in "$@"; do
        read -r name passed failed skipped seconds <<<"$row"
        printf '%-12s %7d %7d %8d %9s\n' "$name" "$passed" "$failed" "$skipped" "$(minutes "$seconds")"
        total_passed=$((total_passed + passed))
        total_failed=$((total_failed + failed))
        total_skipped=$((total_skipped + skipped))
        total_seconds=$((total_seconds + seconds))
        [ "$failed" -eq 0 ] || failed_suites+=("$name")
    done
    printf '%-12s %7d %7d %8d %9s\n' total "$total_passed" "$total_failed" "$total_skipped" "$(minutes "$total_seconds")"
    if [ ${#failed_suites[@]} -eq 0 ]; then
        echo "test.sh: every suite passed (logs in $logs/)"
    else
        echo "test.sh: FAILED: ${failed_suites[*]} (logs in $logs/)"
    fi
    echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
    [ "$total_failed" -eq 0 ]
}
