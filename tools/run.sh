#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client from its run directory.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh build
cd build/run
# Chinese labels need fontconfig to prefer a CJK font; the locale stays as it is.
export FC_LANG=${FC_LANG:-zh-cn}
exec ./vireoide-webclient
