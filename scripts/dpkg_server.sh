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

# Device:inode, owner and type of a path itself (a link is not followed), or
# with -L of what it leads to.
identity() {
  stat -c '%d:%i %u %F' "$@" 2>/dev/null
}

# Unpacks from descriptor 3, once it is known to hold the file that was checked:
# a link swapped in after the check leads to another file.
unpack_checked() {
  [ "$(identity -L /dev/fd/3)" = "$entry" ] || fail "$package changed while it was checked"
  tar -xzf - -C "$server_dir" --no-same-owner bin/vireo-ide-server VERSION <&3 ||
    fail "cannot unpack $package"
}

# The name alone picks a file in /tmp: no path, and no package another user left there.
[[ $name =~ ^vireo-ide-server_[0-9A-Za-z._+~-]+\.tar\.gz$ ]] || fail "not a server package name: $name"
package="/tmp/$name"
entry=$(identity -- "$package")
[[ $entry =~ ^[0-9]+:[0-9]+\ $(id -u)\ regular(\ empty)?\ file$ ]] || fail "no package of this user at $package"
trap 'rm -f -- "$package"' EXIT

mkdir -p "$server_dir" || fail "cannot create $server_dir"
unpack_checked 3<"$package" || fail "cannot open $package"
[ -x "$server_dir/bin/vireo-ide-server" ] || fail "$package holds no server program"
