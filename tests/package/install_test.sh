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
            usr/share/mksetup/screen-driver32.exe usr/share/mksetup/screen-driver64.exe \
            usr/share/man/man1/mksetup.1.gz usr/share/doc/mksetup/changelog.gz; do
  [ -f "$root/$file" ] || fail "the package holds no $file"
done

# Every picture the manual shows lies where its link points.
doc=$root/usr/share/doc/mksetup
pictures=$(grep -o '](screens/[^)]*)' "$doc/manual.md" | sed 's/^](//; s/)$//' || true)
[ -n "$pictures" ] || fail "the installed manual links no screenshot"
for picture in $pictures; do
  [ -f "$doc/$picture" ] || fail "the manual shows $picture, which the package does not hold"
done

# The manual page reads as one, and names every command the program has.
page=$(zcat "$root/usr/share/man/man1/mksetup.1.gz")
grep -q '^\.TH MKSETUP 1 ' <<<"$page" || fail "mksetup.1.gz has no .TH line"
for command in build list info extract verify init art manifest-help test; do
  grep -q "^\.SS $command\$" <<<"$page" || fail "the manual page has no section for $command"
done
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/mksetup.1.gz" 2>&1 >/dev/null | grep . \
    && fail "man reports problems with mksetup.1.gz"
fi

# The changelog is Debian's, and its newest entry is the package's version.
package_version=$(dpkg-deb -f "$deb" Version)
head=$(zcat "$doc/changelog.gz" | head -n 1)
[[ $head == "mksetup ($package_version) "* ]] \
  || fail "changelog.gz starts with \"$head\"; version $package_version expected"
if command -v dpkg-parsechangelog >/dev/null; then
  zcat "$doc/changelog.gz" >"$root/changelog"
  dpkg-parsechangelog -l "$root/changelog" -S Version >/dev/null || fail "changelog.gz does not parse"
fi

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
