#!/usr/bin/env bash
# Installs what the build and the tests need; quiet and quick when all is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 xvfb x11-apps
  googletest libgtest-dev libbenchmark-dev zlib1g-dev libz-mingw-w64-dev libdeflate-dev
  libcli11-dev libtomlplusplus-dev libpng-dev libxml2-utils imagemagick nsis
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  debootstrap util-linux procps
  osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
