#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the app need,
# skipping those already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev libsqlite3-dev sqlite3 libicu-dev libsimdjson-dev libssl-dev
  libcurl4-openssl-dev libpugixml-dev libarchive-dev libfmt-dev libpng-dev libtiff-dev
  libgtest-dev libgmock-dev libbenchmark-dev libplist-dev libcpp-httplib-dev
  xvfb xauth jq python3 sox xdg-utils xdotool imagemagick libxcb1-dev
  afl++ clang-format
  fonts-inter fonts-dejavu-core
)
# fonts-inter: the app's system font, close in metrics to the one the pages were laid out for;
# fonts-dejavu-core: the monospaced design and the fallback (Qt draws no text without a font).
# xdotool, imagemagick: clicking, typing and screenshots on the app's own X server when trying it by hand.
# libxcb1-dev: asking the X server whether a window manager runs (and, in tests, how windows stack).
# xdg-utils: xdg-open, which opens a saved file's folder when no file manager answers on D-Bus.
# lld: links the sanitizer test executables several times faster than ld.bfd.
# libcpp-httplib-dev: the simulated web's HTTPS server on loopback (over OpenSSL).
# clang-format: the tree's layout (scripts/format.sh; CI checks it).
# afl++: the fuzzing engine of scripts/fuzz.sh (its gcc plugin instruments our g++ builds).

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
