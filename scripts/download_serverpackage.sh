#!/usr/bin/env bash
# Installs the server from the host's package sources (apt, non-interactively) and puts it
# into ~/.vireo-ide-server/; prints DEPLOYSUCCESS once it is installed there.
set -u

package=vireo-ide-server
server_dir="$HOME/.vireo-ide-server"

fail() {
  echo "download_serverpackage: $*"
  exit 1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}

as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$package" </dev/null ||
  fail "apt-get could not install $package"

# The package's own tree holds bin/vireo-ide-server and VERSION, like the server package.
# Parsed: in the C locale, whatever bytes a path holds.
installed_bin=$(LC_ALL=C dpkg-query -L "$package" 2>/dev/null | LC_ALL=C grep -m 1 '/bin/vireo-ide-server$')
package_root=${installed_bin%/bin/vireo-ide-server}
[ -n "$installed_bin" ] && [ -x "$installed_bin" ] && [ -r "$package_root/VERSION" ] ||
  fail "$package installed no server program"

# A server of another session may be running this program: replace it, never write into it.
mkdir -p "$server_dir/bin" &&
  cp "$installed_bin" "$server_dir/bin/.vireo-ide-server.new" &&
  mv -f "$server_dir/bin/.vireo-ide-server.new" "$server_dir/bin/vireo-ide-server" &&
  cp "$package_root/VERSION" "$server_dir/VERSION" ||
  fail "cannot copy the server into $server_dir"
echo DEPLOYSUCCESS
