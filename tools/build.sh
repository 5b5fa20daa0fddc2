#!/usr/bin/env bash
# Configures and builds one build tree: tools/build.sh <dir> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
