#!/usr/bin/env bash
# Installs the server package from its copy (the only argument): a file in a
# fresh directory of the user's own in /tmp, "/tmp/vireo-ide-server-copy.*/",
# into ~/.vireo-ide-server/. That directory goes whatever happens.
# The package is unpacked beside the install first: the program and then
# "VERSION" are moved into place only once whole, so an install that cannot
# be made leaves the one before it working.
# Prints nothing on success; on failure says why on a line of its own.
set -u
# What this script parses and says is the same in every locale.
export LC_ALL=C

package=${1:-}
server_dir="$HOME/.vireo-ide-server"
program=bin/vireo-ide-server
copy_dir=""
staging=""

fail() {
  echo "dpkg_server: $*" >&2
  exit 1
}

remove_own() {
  if [ -n "$staging" ]; then rm -rf -- "$staging"; fi
  if [ -n "$copy_dir" ]; then rm -rf -- "$copy_dir"; fi
}
trap remove_own EXIT

# Owner, raw mode (hex, type bits included) and device:inode of a path
# itself (a link is not followed), or with -L of what it leads to.
identity() {
  stat -c '%u %f %d:%i' "$@" 2>/dev/null
}

# A directory of this user that nobody else may enter.
private_directory() {
  local owner mode id
  read -r owner mode id <<<"$(identity -- "$1")"
  [ "${owner:-}" = "$(id -u)" ] && (((0x${mode:-0} & 0xf000) == 0x4000 && (0x${mode:-0} & 077) == 0))
}

# A regular file of this user that neither group nor others may write;
# prints its device:inode.
own_regular_file() {
  local owner mode id
  read -r owner mode id <<<"$(identity -- "$1")"
  [ "${owner:-}" = "$(id -u)" ] || return 1
  (((0x${mode:-0} & 0xf000) == 0x8000 && (0x${mode:-0} & 022) == 0)) || return 1
  echo "$id"
}

# The size of the program in the listing of tar -vv.
listed_size() {
  awk -v member="$program" '$6 == member { print $3; exit }' "$1"
}

# A program with its execute bits that still fails the test lies on a file
# system that runs nothing (a home mounted noexec): that, not the package, is why.
runnable() {
  [ -x "$1" ] && return 0
  (((0x$(stat -c %f -- "$1") & 0100) != 0)) || fail "$package holds no server program"
  fail "the server program cannot be run from $server_dir: mounted noexec?"
}

# Unpacks from descriptor 3, once it is known to hold the file that was
# checked, into the staging directory, and checks the program came out whole.
unpack_checked() {
  local listing="$staging/.listing" size id
  read -r _ _ id <<<"$(identity -L /dev/fd/3)"
  [ "${id:-}" = "$checked" ] || fail "$package changed while it was checked"
  tar -xvvzf - -C "$staging" --no-same-owner "$program" VERSION <&3 >"$listing" ||
    fail "cannot unpack $package"
  size=$(listed_size "$listing")
  [ -f "$staging/$program" ] && [ ! -L "$staging/$program" ] || fail "$package holds no server program"
  runnable "$staging/$program"
  [ -n "$size" ] && [ "$(stat -c %s -- "$staging/$program")" = "$size" ] ||
    fail "the server program of $package did not unpack whole"
  [ -f "$staging/VERSION" ] && [ ! -L "$staging/VERSION" ] || fail "$package holds no VERSION"
}

# The program first, "VERSION" last: until that rename the status still
# names the version before, and the next open deploys again.
move_into_place() {
  mkdir -p -- "$server_dir/bin" || fail "cannot create $server_dir/bin"
  mv -f -T -- "$staging/$program" "$server_dir/$program" || fail "cannot put the server program in place"
  mv -f -T -- "$staging/VERSION" "$server_dir/VERSION" || fail "cannot put VERSION in place"
}

[[ $package =~ ^/tmp/vireo-ide-server-copy\.[0-9A-Za-z]+/vireo-ide-server_[0-9A-Za-z._+~-]+\.tar\.gz$ ]] ||
  fail "not a server package copy: $package"
private_directory "${package%/*}" || fail "no private directory of this user at ${package%/*}"
copy_dir=${package%/*}
checked=$(own_regular_file "$package") || fail "no package of this user at $package"

mkdir -p -- "$server_dir" || fail "cannot create $server_dir"
staging=$(mktemp -d -- "$server_dir/.staging.XXXXXXXXXX") || fail "cannot create a staging directory in $server_dir"
exec 3<"$package" || fail "cannot open $package"
unpack_checked
exec 3<&-
move_into_place
