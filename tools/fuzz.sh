#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for the given seconds
# (default 600), as many at once as there are cores: tools/fuzz.sh [seconds]
# Every folder under tests/fuzz/corpus/ names a target and holds its seeds.
# What a run learns stays in build-fuzz/corpus/<target>/ for the next run; an
# input that breaks a target is kept as build-fuzz/crashes/<target>-crash-*
# and the command fails with that target's report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
dir=build-fuzz

cmake -S . -B "$dir" -DWARNINGS_AS_ERRORS=ON -DBUILD_FUZZERS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzzers
mkdir -p "$dir/crashes" "$dir/logs"
# The file readers' fresh HOMEs on tmpfs: ext4 flushes every emptied file on close.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

run_one() {
  local target=$1 seconds=$2 dir=$3
  mkdir -p "$dir/corpus/$target"
  if "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/crashes/$target-" \
      "$dir/corpus/$target" "tests/fuzz/corpus/$target" >"$dir/logs/$target.log" 2>&1; then
    echo "$target: clean, $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$dir/logs/$target.log" | grep -o '[0-9]*$') runs"
  else
    echo "$target: FAILED"
    tail -n 40 "$dir/logs/$target.log"
    return 1
  fi
}
export -f run_one

targets=()
for seeds in tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$dir"
