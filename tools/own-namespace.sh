#!/usr/bin/env bash
# Runs a command in namespaces of its own (root only): its own /tmp, its own
# loopback network and its own processes. Test suites that run at once then
# share no log file, package copy, X display, port or `ps` listing, and
# whatever a suite leaves running ends with it.
#   tools/own-namespace.sh command [args...]
#   tools/own-namespace.sh --check     succeeds when namespaces can be made here
set -euo pipefail
if [ "${1:-}" = --check ]; then
  exec unshare --mount --net --pid --fork --mount-proc true 2>/dev/null
fi
if [ "${OWN_NAMESPACE:-}" != 1 ]; then
  exec unshare --mount --net --pid --fork --mount-proc env OWN_NAMESPACE=1 "$0" "$@"
fi
mount -t tmpfs -o mode=1777 tmpfs /tmp
ip link set lo up
"$@"
