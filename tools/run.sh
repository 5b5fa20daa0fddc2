#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client from its run directory.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh build
cd build/run
if [ ! -x ./vireoide-webclient ]; then
  echo "Built; the client is not yet runnable: its main window does not exist yet." >&2
  exit 0
fi
# Chinese labels need fontconfig to prefer a CJK font; the locale stays as it is.
export FC_LANG=${FC_LANG:-zh-cn}
exec ./vireoide-webclient
