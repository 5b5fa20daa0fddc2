#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every label
# under ASan+UBSan, under TSan and on the plain build, then every fuzz target
# for FUZZ_SECONDS (default 25) each.
# Most of a suite's time is waiting (probe pauses, logins, the window), so the
# three suites run at once, each in namespaces of its own where it can
# (tools/own-namespace.sh); otherwise one after the other.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1
export FC_LANG=${FC_LANG:-zh-cn}
jobs=$(nproc)

# Line tables are all a test tree needs, and compile faster than full debug information.
tools/build.sh build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" || exit 1
tools/build.sh build-asan -DSANITIZE_ADDRESS=ON || exit 1
tools/build.sh build-tsan -DSANITIZE_THREAD=ON || exit 1

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# Runs one build tree's tests with an X server of its own; the log goes to $3.
run_suite() {
  local dir=$1 isolate=$2 log=$3
  local command='source tools/xvfb.sh && start_xvfb &&
    ctest --test-dir "$0" --output-on-failure -j"$1" --resource-spec-file "$PWD/tests/resources.json"'
  if [ "$isolate" = yes ]; then
    tools/own-namespace.sh bash -c "$command" "$dir" "$jobs" >"$log" 2>&1
  else
    bash -c "$command" "$dir" "$jobs" >"$log" 2>&1
  fi
}

names=("asan+ubsan" "tsan" "plain")
dirs=(build-asan build-tsan build)
logs=$(mktemp -d)
pids=()
if tools/own-namespace.sh --check; then
  for i in "${!dirs[@]}"; do
    run_suite "${dirs[$i]}" yes "$logs/$i.log" &
    pids[$i]=$!
  done
else
  echo "no namespaces here: the suites run one after the other"
fi

# A suite's log ends with this line only when it ran at least one test.
ran_tests='^[0-9]+% tests passed, [0-9]+ tests failed out of [1-9]'
failed=0
summaries=()
for i in "${!dirs[@]}"; do
  if [ -n "${pids[$i]:-}" ]; then
    wait "${pids[$i]}"
  else
    run_suite "${dirs[$i]}" no "$logs/$i.log"
  fi
  [ $? -eq 0 ] || failed=1
  echo "===== ${names[$i]} (${dirs[$i]}) ====="
  cat "$logs/$i.log"
  summary=$(grep -E "$ran_tests" "$logs/$i.log" | tail -n 1)
  if [ -z "$summary" ]; then
    failed=1
    summary="ran no test"
  fi
  summaries+=("${names[$i]}, all labels: $summary")
done

fuzz_seconds=${FUZZ_SECONDS:-25}
fuzz_log=$(mktemp)
tools/fuzz.sh "$fuzz_seconds" 2>&1 | tee "$fuzz_log"
[ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
summaries+=("fuzz (${fuzz_seconds} s each): $(grep -E '^[a-z_]+_fuzzer: ' "$fuzz_log" | cut -d, -f1 | paste -sd ' ')")
rm -f "$fuzz_log"

# The end of a long log is what gets read: it names each failure and its first lines.
for i in "${!dirs[@]}"; do
  if ! grep -qE "$ran_tests" "$logs/$i.log"; then
    echo "===== ${names[$i]} ran no test; its log begins ====="
    head -n 20 "$logs/$i.log"
    continue
  fi
  grep -qE '\*\*\*(Failed|Timeout|Exception)|Subprocess aborted' "$logs/$i.log" || continue
  echo "===== failures in ${names[$i]} ====="
  grep -E -A4 '^\S+:[0-9]+: Failure|\*\*\*(Failed|Timeout|Exception)|Subprocess aborted|WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error:|^SUMMARY:' \
    "$logs/$i.log" | head -n 80
done
rm -rf "$logs"

printf '%s\n' "${summaries[@]}"
exit "$failed"
