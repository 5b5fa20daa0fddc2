#!/usr/bin/env bash
# Installs every Debian package that the build, the client and the tests need.
# Idempotent: does nothing when all of them, and the tests' locale, are present.
set -euo pipefail

packages=(
  # build
  g++ lld cmake pkg-config libfltk1.3-dev libssl-dev googletest libgtest-dev libbenchmark-dev
  # run
  openssh-client wget xdg-utils fonts-wqy-microhei
  # tests
  xvfb xauth xdotool x11-utils imagemagick openssh-server chromium openbox
  librsvg2-bin procps sudo iproute2
  openssl locales
  # fuzz targets: clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
)

# The locale the whole-road tests run the client in, the one its window speaks.
readonly TEST_LOCALE=zh_CN.UTF-8

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

install_missing() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# locale -a names it zh_CN.utf8.
has_test_locale() { locale -a 2>/dev/null | grep -x 'zh_CN\.utf8' >/dev/null; }

install_missing
# localedef may end with 1 on mere warnings: whether the locale is there decides.
has_test_locale || $sudo localedef -i zh_CN -c -f UTF-8 "$TEST_LOCALE" || true
has_test_locale || { echo "install-deps: locale $TEST_LOCALE could not be generated" >&2; exit 1; }
