#!/usr/bin/env bash
# The demo: packages the demo product, Cindervane, into its two setup programs
# with mksetup, then shows the listing and the verification of both.
#
#   out/CindervaneSetup.exe    32-bit runtime (build/win32), the shipping setup
#   out/CindervaneSetup64.exe  64-bit runtime (build/win64), the one the tests run
#
# `make demo` builds the three presets first. The build folders can be moved
# with NATIVE_BUILD, WIN32_BUILD and WIN64_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."

native=${NATIVE_BUILD:-build/native}
win32=${WIN32_BUILD:-build/win32}
win64=${WIN64_BUILD:-build/win64}
mksetup=$native/tools/mksetup/mksetup

# One setup: the runtime and the product's program of one architecture.
build_setup() {
  local output=$1 build=$2
  echo "== mksetup build examples/cindervane/cindervane.toml -> $output (runtime $build/resources/setup.exe)"
  NATIVE_BUILD=$native scripts/build-demo-setup.sh "$output" "$build"
  echo
}

mkdir -p out
build_setup out/CindervaneSetup.exe "$win32"
build_setup out/CindervaneSetup64.exe "$win64"

for setup in out/CindervaneSetup.exe out/CindervaneSetup64.exe; do
  echo "== mksetup list $setup"
  "$mksetup" list "$setup"
  echo
  echo "== mksetup verify $setup"
  "$mksetup" verify "$setup"
  echo
done
scripts/demo-run.sh
