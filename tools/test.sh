#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every label
# under ASan+UBSan, under TSan and on the plain build, then every fuzz target
# for FUZZ_SECONDS (default 25) each.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1
source tools/xvfb.sh
start_xvfb || exit 1
export FC_LANG=${FC_LANG:-zh-cn}
jobs=$(nproc)

failed=0
summaries=()
suite() {
  local name=$1 dir=$2
  shift 2
  local log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --resource-spec-file "$PWD/tests/resources.json" "$@" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
  summaries+=("$name: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)")
  rm -f "$log"
}

tools/build.sh build || exit 1
tools/build.sh build-asan -DSANITIZE_ADDRESS=ON || exit 1
tools/build.sh build-tsan -DSANITIZE_THREAD=ON || exit 1

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
suite "asan+ubsan (all labels)" build-asan
suite "tsan (all labels)" build-tsan
suite "all labels" build

fuzz_seconds=${FUZZ_SECONDS:-25}
fuzz_log=$(mktemp)
tools/fuzz.sh "$fuzz_seconds" 2>&1 | tee "$fuzz_log"
[ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
summaries+=("fuzz (${fuzz_seconds} s each): $(grep -E '^[a-z_]+_fuzzer: ' "$fuzz_log" | cut -d, -f1 | paste -sd ' ')")
rm -f "$fuzz_log"

printf '%s\n' "${summaries[@]}"
exit "$failed"
