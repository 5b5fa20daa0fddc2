#!/usr/bin/env bash
# Builds the benchmarks into build/ and runs each on an Xvfb display of its own.
# Each prints its figures against its bare baseline measured in the same run.
# Needs root: every benchmark runs in a private /tmp so the shared log stays alone,
# and the opens start the ssh test host of tools/testhost.sh.
#   BENCH_LOG_LINES  lines per logging thread (default 60000)
#   BENCH_STARTS     starts of each program (default 20)
#   BENCH_IDLE       idle seconds (default 60)
#   BENCH_ROUNDS     rounds of the opens (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DWARNINGS_AS_ERRORS=ON -DBUILD_BENCH=ON >/dev/null
cmake --build build -j4 --target bench_log bench_start bench_idle bench_refresh bench_open
source tools/xvfb.sh
start_xvfb
failed=0
build/bench/bench_log "${BENCH_LOG_LINES:-60000}" || failed=1
build/bench/bench_start "${BENCH_STARTS:-20}" || failed=1
build/bench/bench_idle "${BENCH_IDLE:-60}" || failed=1
build/bench/bench_refresh || failed=1
build/bench/bench_open "${BENCH_ROUNDS:-5}" || failed=1
exit "$failed"
