#!/usr/bin/env bash
# Installs the server package /tmp/<name> (the only argument) into ~/.vireo-ide-server/,
# and removes that copy: left in the sticky /tmp, it would keep any other user
# of the host from copying a package under the same name.
# Prints nothing on success.
set -u

name=${1:-}
server_dir="$HOME/.vireo-ide-server"

fail() {
  echo "dpkg_server: $*" >&2
  exit 1
}

# The name alone picks a file in /tmp: no path, and no package another user left there.
[[ $name =~ ^vireo-ide-server_[0-9A-Za-z._+~-]+\.tar\.gz$ ]] || fail "not a server package name: $name"
package="/tmp/$name"
[ -f "$package" ] && [ -O "$package" ] || fail "no package of this user at $package"
trap 'rm -f -- "$package"' EXIT

mkdir -p "$server_dir" || fail "cannot create $server_dir"
tar -xzf "$package" -C "$server_dir" --no-same-owner bin/vireo-ide-server VERSION ||
  fail "cannot unpack $package"
[ -x "$server_dir/bin/vireo-ide-server" ] || fail "$package holds no server program"
