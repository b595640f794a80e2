#!/usr/bin/env bash
# Fuzzes the library and the tools' readers (the set-up file, the trace, the
# clip metadata): builds the libFuzzer targets of fuzz/ with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes their small seed
# corpus, and runs every target for a bounded time, all at once (each uses one
# core). A crash, a sanitizer report, a failed check or an input that hangs
# fails the run; its input is kept in BUILD/artifacts/ and the line to replay
# it is printed.
#
#   scripts/fuzz.sh                         # every target, 60 s each
#   scripts/fuzz.sh frame_fuzz              # one target
#   EIS_FUZZ_SECONDS=600 scripts/fuzz.sh    # longer
#   EIS_FUZZ_BUILD_DIR=/tmp/fuzz scripts/fuzz.sh
#
# The corpus the fuzzers grow stays in BUILD/corpus/ and is the starting
# point of the next run in the same build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh fuzz

build=${EIS_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${EIS_FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(setup_record_fuzz frame_fuzz setup_file_fuzz trace_fuzz clip_info_fuzz)

# Longest input per target: a setup record and a few thousand radius table
# entries; a camera and up to a few hundred statistics records.
max_len() {
    case $1 in
    setup_record_fuzz | setup_file_fuzz) echo 8192 ;;
    *) echo 4096 ;;
    esac
}

echo "== fuzz build"
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEIS_BUILD_TESTS=OFF -DEIS_BUILD_FUZZ=ON \
    -DEIS_SANITIZE=address,undefined,float-cast-overflow >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_seed_corpus "${targets[@]}"

rm -rf "$build/seeds"
"$build/fuzz/fuzz_seed_corpus" "$build/seeds"
# The shipped files the readers take: the set-up examples of the docs, the
# truth files, the test trace and the head of each recorded trace.
while IFS= read -r doc; do
    awk -v dir="$build/seeds/setup_file_fuzz" -v base="$(basename "$doc" .md)" '
        /^```json/ { n++; out = dir "/" base "-" n ".json"; next }
        /^```/ { out = ""; next }
        out != "" { print > out }' "$doc"
done < <(ls docs/*.md README.md)
cp tools/shake/calibrate/truths/*.json "$build/seeds/setup_file_fuzz/"
mkdir -p "$build/seeds/trace_fuzz"
cp tests/tools/data/*.csv "$build/seeds/trace_fuzz/"
for t in ../shared/data/gyro/*.csv; do
    [ -e "$t" ] && head -n 60 "$t" >"$build/seeds/trace_fuzz/$(basename "$t")"
done
mkdir -p "$build/artifacts"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# -close_fd_mask=1 drops the library's notices on standard output; the
# reports come on standard error.
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t"
    rm -f "$build/artifacts/$t-"*
    echo "== $t: ${seconds} s"
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -max_len="$(max_len "$t")" -close_fd_mask=1 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "$build/corpus/$t" "$build/seeds/$t" >"$build/$t.log" 2>&1 &
    pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        passed=$((passed + 1))
        echo "$t: $(grep -E '^Done [0-9]+ runs' "$build/$t.log" || echo done)"
    else
        failed=$((failed + 1))
        echo "$t FAILED; the end of $build/$t.log:"
        tail -n 60 "$build/$t.log"
        for a in "$build/artifacts/$t-"*; do
            [ -e "$a" ] && echo "replay: $build/fuzz/$t $a"
        done
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
