#!/usr/bin/env bash
# Installs every Debian package that the build, the client and the tests need.
# Idempotent: does nothing when all of them are present.
set -euo pipefail

packages=(
  # build
  g++ lld cmake pkg-config libfltk1.3-dev libssl-dev googletest libgtest-dev libbenchmark-dev
  # run
  openssh-client wget xdg-utils fonts-wqy-microhei
  # tests
  xvfb xauth xdotool x11-utils imagemagick openssh-server chromium openbox
  librsvg2-bin procps sudo iproute2
  openssl
  # fuzz targets: clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
