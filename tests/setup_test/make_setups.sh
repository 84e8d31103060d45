#!/usr/bin/env bash
# The setups `mksetup test` is tried on: the demo product in version 1.0, 1.1
# (without the desktop shortcut) and 1.0 without its large samples, packaged
# by the native mksetup as `make demo` packages it, a small product of folders
# that installs for the user or for all users (Lantern), and Tally, packaged by
# NSIS (makensis), as it is and broken three ways.
#
#   make_setups.sh SOURCE_DIR NATIVE_BUILD WINDOWS_BUILD OUT_DIR
set -euo pipefail
source_dir=$1 native=$2 windows=$3 out=$4

if [ ! -x "$native/tools/mksetup/mksetup" ]; then
  echo "no native mksetup in $native: build the native preset first"
  exit 77
fi
command -v makensis >/dev/null || { echo "makensis is missing (scripts/install-deps.sh installs nsis)"; exit 1; }
rm -rf "$out"
mkdir -p "$out/tally"
out=$(cd "$out" && pwd)
export NATIVE_BUILD=$native
"$source_dir/scripts/build-demo-setup.sh" "$out/CindervaneSetup.exe" "$windows" -q --level fast
# 1.1 no longer makes the desktop shortcut: the update must take it away.
"$source_dir/scripts/build-demo-setup.sh" "$out/CindervaneSetup11.exe" "$windows" -q --level fast \
  --set product.version=1.1 --set shortcuts.desktop=false
# Without the large samples: its progress dialog is gone within a moment.
"$source_dir/scripts/build-demo-setup.sh" "$out/CindervaneSmall.exe" "$windows" -q --level fast \
  --set "files[7].source=$source_dir/examples/cindervane/files/Ridge.vane" \
  --set "files[8].source=$source_dir/examples/cindervane/files/Tiny.vane"

# A small product of folders that installs for the user or for all users.
mkdir -p "$out/lantern/tree/bin"
echo "Lantern lights the way." > "$out/lantern/tree/readme.txt"
cp "$windows/examples/cindervane/Cindervane.exe" "$out/lantern/tree/bin/Lantern.exe"
cat > "$out/lantern/lantern.toml" <<'TOML'
format = 2

[product]
name = "Lantern"
version = "1.0"
folder = "Lantern"
window_class = "LanternWindow"
uninstaller = "Uninst.exe"

[publisher]
name = "Lantern Works"

[install]
scope = "either"

[[tree]]
source = "tree"

[[file]]
dest = "bin/Lantern.exe"
role = "main"
shortcuts = ["programs", "desktop"]
TOML
"$native/tools/mksetup/mksetup" build "$out/lantern/lantern.toml" --runtime "$windows/resources/setup.exe" \
  -q --level fast -o "$out/LanternEither.exe"

cd "$out/tally"
cp "$source_dir/tests/setup_test/tally.nsi" .
# Payload with fixed bytes: the same setup on every run.
for i in $(seq 1 40); do echo "Tally record $i: $((i * 7919 % 1000))"; done > tally.txt
echo "Tally counts what you give it." > readme.txt
makensis -V1 tally.nsi
makensis -V1 -DLEAVE_FILE -DOUTFILE=TallyLeavesAFile.exe tally.nsi
makensis -V1 -DWRONG_VERSION -DOUTFILE=TallyWrongVersion.exe tally.nsi
makensis -V1 -DEXIT_CODE=4 -DOUTFILE=TallyExits4.exe tally.nsi
# Clean, without the recommended EstimatedSize: a warning, not a failure.
makensis -V1 -DNO_SIZE -DOUTFILE=TallyNoSize.exe tally.nsi
ls "$out" "$out/tally"
