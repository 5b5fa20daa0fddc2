#!/usr/bin/env bash
# Runs a command in namespaces of its own (root only): its own /tmp, its own
# loopback network and its own processes. Test suites that run at once then
# share no log file, package copy, X display, port, known host or `ps` listing, and
# whatever a suite leaves running ends with it. A checkout that lives under
# /tmp stays where it was inside the fresh /tmp.
#   tools/own-namespace.sh command [args...]
#   tools/own-namespace.sh --check     succeeds when namespaces can be made here
set -euo pipefail
if [ "${1:-}" = --check ]; then
  exec unshare --mount --net --pid --fork --mount-proc true 2>/dev/null
fi
if [ "${OWN_NAMESPACE:-}" != 1 ]; then
  exec unshare --mount --net --pid --fork --mount-proc env OWN_NAMESPACE=1 "$0" "$@"
fi
checkout=$(cd "$(dirname "$0")/.." && pwd -P)
tmp=$(cd /tmp && pwd -P)
under_tmp=no
case "$checkout/" in "$tmp"/*) under_tmp=yes ;; esac
# Held open across the mount, the checkout can be bound back to its own path.
[ "$under_tmp" = no ] || exec 9<"$checkout"
mount -t tmpfs -o mode=1777 tmpfs /tmp
if [ "$under_tmp" = yes ]; then
  mkdir -p "$checkout"
  mount --no-canonicalize --bind /proc/self/fd/9 "$checkout"
  exec 9<&-
fi
# ssh keeps its known hosts in the passwd home, whatever HOME says: test hosts
# of suites side by side listen on 127.0.0.2 at random ports, and a port two
# of them share would be a changed host key for the other's logins.
ssh_dir="$(getent passwd "$(id -u)" | cut -d: -f6)/.ssh"
mkdir -p "$ssh_dir"
mount -t tmpfs -o mode=0700 tmpfs "$ssh_dir"
ip link set lo up
"$@"
