#!/usr/bin/env bash
# Packages the demo product, Cindervane, into one setup program with the native
# mksetup: the runtime and the product's program of one Windows build, the
# generated samples (large and incompressible) from the native build. Further
# arguments go to mksetup (`--set shortcuts.startup=true`, ...).
#
#   scripts/build-demo-setup.sh OUTPUT WINDOWS_BUILD [MKSETUP ARGUMENTS...]
#
# `make demo` builds the shipping setup with it, and the 32-bit tests build the
# same setup with it. NATIVE_BUILD moves the native build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 OUTPUT WINDOWS_BUILD [MKSETUP ARGUMENTS...]" >&2; exit 2; }
output=$1
build=$2
shift 2
native=${NATIVE_BUILD:-build/native}
mksetup=$native/tools/mksetup/mksetup
samples=$native/examples/cindervane/files
for need in "$mksetup" "$build/resources/setup.exe" "$build/examples/cindervane/Cindervane.exe" \
  "$samples/Season.vane"; do
  [ -e "$need" ] || { echo "build-demo-setup: $need is missing (build the presets first)" >&2; exit 1; }
done
"$mksetup" build examples/cindervane/cindervane.toml -o "$output" \
  --runtime "$build/resources/setup.exe" \
  --set "files[1].source=$build/examples/cindervane/Cindervane.exe" \
  --set "files[7].source=$samples/Season.vane" \
  --set "files[8].source=$samples/Noise.dat" "$@"
