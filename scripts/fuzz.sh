#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while on the fixture corpora, generated
# structure seeds and the XML dictionary, all at once; fails if any target crashes, hangs or
# runs out of memory. .ci/run calls it with a short time after the tests.
#   fuzz.sh [SECONDS]   per target, default 45; JOBS=N limits the build's parallel jobs
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
build=build-fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DNIMBRA_FUZZ=ON -DNIMBRA_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target fuzz-state fuzz-bank fuzz-pattern fuzz-tuning

work="$build/fuzz-runs"
rm -rf "$work"
mkdir -p "$work"
python3 fuzz/seeds.py "$work/seeds"

# The longest input each target is given (sound files may hold 1 MB; a quarter keeps the state
# target quick) and its fixture folders.
declare -A limits=([state]=262144 [bank]=65536 [pattern]=65536 [tuning]=16384)
declare -A fixtures=([state]="tests/data/xml" [bank]="tests/data/harmony tests/data/xml"
                     [pattern]="tests/data/sequence tests/data/xml" [tuning]="tests/data/tuning")
# The XML readers take the XML dictionary; the tuning texts have no markup.
declare -A dictionaries=([state]=-dict=fuzz/xml.dict [bank]=-dict=fuzz/xml.dict [pattern]=-dict=fuzz/xml.dict
                         [tuning]=)
pids=()
for target in state bank pattern tuning; do
    mkdir -p "$work/$target-corpus" "$work/seeds/$target"
    # The first folder takes what the run finds; the fixtures stay as they are.
    # shellcheck disable=SC2086
    "$build/fuzz/fuzz-$target" -max_total_time="$seconds" -max_len="${limits[$target]}" -timeout=10 \
        ${dictionaries[$target]} -artifact_prefix="$work/$target-" -print_final_stats=1 \
        "$work/$target-corpus" "$work/seeds/$target" ${fixtures[$target]} >"$work/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
targets=(state bank pattern tuning)
for i in "${!pids[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        echo "fuzz-$target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs, no fault"
    else
        failed=1
        echo "fuzz-$target FAILED; the input is in $work/$target-*" >&2
        tail -n 40 "$work/$target.log" >&2
    fi
done
exit "$failed"
