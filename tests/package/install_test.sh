#!/usr/bin/env bash
# The Debian package as a publisher gets it: unpacked into a scratch root with
# dpkg -x, its declared dependencies read, and the demo product built with the
# installed mksetup and the 32-bit runtime it finds in its share folder.
# Exits 77 (skipped) when `make package` has not made the package yet.
#
#   tests/package/install_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
deb=$(ls "$source_dir"/out/mksetup_*_amd64.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  echo "install_test: no out/mksetup_*_amd64.deb; make package builds it"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "install_test: $*"; exit 1; }

dpkg -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends is \"$depends\"; libc6 and libstdc++6 expected"
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == "wine, xvfb" ]] || fail "Recommends is \"$recommends\"; wine and xvfb expected"
for file in usr/bin/mksetup usr/share/mksetup/setup32.exe usr/share/mksetup/setup64.exe \
            usr/share/mksetup/art/LOGO.bmp usr/share/doc/mksetup/manual.md \
            usr/share/mksetup/screen-driver32.exe usr/share/mksetup/screen-driver64.exe; do
  [ -f "$root/$file" ] || fail "the package holds no $file"
done

mksetup=$root/usr/bin/mksetup
version=$("$mksetup" --version)
echo "$version"
for bits in 32 64; do
  grep -q "runtime $bits-bit: .* ($root/usr/share/mksetup/setup$bits.exe)" <<<"$version" \
    || fail "mksetup --version does not find the installed $bits-bit runtime"
done

# The demo's manifest names the program and the generated samples in the build
# trees; the runtime is the installed one.
cd "$source_dir"
"$mksetup" build examples/cindervane/cindervane.toml -o "$root/CindervaneSetup.exe" --level fast -q \
  || fail "the installed mksetup does not build the demo"
"$mksetup" verify "$root/CindervaneSetup.exe" >/dev/null || fail "the demo setup does not verify"
cmp -s <(head -c 2 "$root/usr/share/mksetup/setup32.exe") <(head -c 2 "$root/CindervaneSetup.exe") \
  || fail "the demo setup does not start with the runtime"
"$mksetup" info "$root/CindervaneSetup.exe" | grep -q "ProductName: Cindervane" \
  || fail "the demo setup carries no version information"
echo "install_test: $(basename "$deb") installs, and its mksetup builds the demo with its own runtime"
