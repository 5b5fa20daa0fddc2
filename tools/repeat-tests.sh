#!/usr/bin/env bash
# Runs every test program of a label COUNT times under load, to find the
# tests that fail once in a while. Root only.
#   tools/repeat-tests.sh LABEL COUNT [BUILD_DIR]    BUILD_DIR defaults to build
#   PARALLEL=N   how many runs of the suite go side by side (default 4), each
#                in namespaces of its own with its own X server, each
#                repeating every program COUNT/N times (until it fails)
#   BUSY=N       how many busy loops (default one per core; 0 when another
#                repeat run already keeps the machine loaded)
#   BUSY_NICE=N  the busy loops' niceness (default 0)
#   ONLY=REGEX   only the label's programs whose names match
#   OUT=DIR      where the runs' output goes (default BUILD_DIR/repeat-LABEL),
#                so that two runs of one label and tree keep theirs apart
# One busy loop per core keeps the machine loaded meanwhile. Prints a line per
# program and keeps each run's output in OUT.
set -uo pipefail
cd "$(dirname "$0")/.."
label=$1 count=$2 dir=${3:-build}
parallel=${PARALLEL:-4}
[ -d "$dir" ] || { echo "no build tree $dir" >&2; exit 2; }
[ "$parallel" -le "$count" ] || parallel=$count
export FC_LANG=${FC_LANG:-zh-cn}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
out=${OUT:-$dir/repeat-$label}
rm -rf "$out" && mkdir -p "$out"

busy=()
for _ in $(seq "${BUSY:-$(nproc)}"); do
  nice -n "${BUSY_NICE:-0}" bash -c 'while :; do :; done' &
  busy+=($!)
done
trap '[ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null' EXIT

each=$(((count + parallel - 1) / parallel))
runs=()
for run in $(seq "$parallel"); do
  mkdir -p "$out/artefacts-$run"
  TEST_ARTEFACTS="$PWD/$out/artefacts-$run" tools/own-namespace.sh bash -c '
    source tools/xvfb.sh && start_xvfb || exit 1
    ctest --test-dir "$0" -L "$1" -R "$3" -j"$(nproc)" --repeat until-fail:"$2" --output-on-failure \
      --timeout 1800 --resource-spec-file "$PWD/tests/resources.json"
  ' "$dir" "$label" "$each" "${ONLY:-.}" >"$out/run-$run.log" 2>&1 &
  runs+=($!)
done
status=0
for pid in "${runs[@]}"; do wait "$pid" || status=1; done

# Every repeat prints a line, the last of a program with its place in the run
# ahead: "[n/m ]Test #k: name ... Passed|***Failed ...". A run stops
# repeating a program at its first failure.
result_line='^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: '
cat "$out"/run-*.log | grep -E "$result_line" | sed -E "s|$result_line||" |
  awk '
    { name = $1; ran[name]++; if ($0 !~ / Passed /) failed[name]++ }
    END { for (name in ran) printf "%-36s %s\n", name,
            failed[name] ? "FAILED " failed[name] " of " ran[name] " times" : "passed " ran[name] " times" }' |
  sort
for log in "$out"/run-*.log; do
  grep -qE 'tests passed, 0 tests failed' "$log" && continue
  echo "===== $log"
  grep -E -A6 '^\S+:[0-9]+: Failure|\*\*\*(Failed|Timeout|Exception)|WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error:' "$log" | head -n 60
done
exit "$status"
