#!/usr/bin/env bash
# Runs the 64-bit demo setup under Wine. With a display ($DISPLAY set) it opens
# there for a person to click through. Without one it runs on a virtual
# display, driven through welcome, progress, finish and the product's start by
# demo_driver.exe, which saves a screenshot of every screen into out/screens/
# and prints what was installed (files, shortcuts, uninstall key).
#
# The demo keeps its own Wine prefix, build/wine-demo (DEMO_WINE_ROOT moves it),
# so the test prefixes are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

win64=${WIN64_BUILD:-build/win64}
setup=${DEMO_SETUP:-out/CindervaneSetup64.exe}
driver=$win64/tests/e2e/demo_driver.exe
screens=${DEMO_SCREENS:-out/screens}
export WINE_ROOT_DIR=${DEMO_WINE_ROOT:-$PWD/build/wine-demo}

[ -f "$setup" ] || { echo "demo-run: $setup is missing (scripts/demo.sh builds it)" >&2; exit 1; }

# A Unix path as Wine sees it.
winpath() { echo "Z:$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'; }

if [ -n "${DISPLAY:-}" ]; then
  echo "== running $setup on $DISPLAY: click through it"
  scripts/with-wine.sh scripts/wine-run "$setup"
  exit 0
fi

[ -f "$driver" ] || { echo "demo-run: $driver is missing (build the win64 preset)" >&2; exit 1; }
rm -rf "$screens"
mkdir -p "$screens"
echo "== running $setup on a virtual 1024x768 display"
XVFB_SCREEN=1024x768x24 scripts/with-wine.sh scripts/wine-run "$driver" "$(winpath "$setup")" \
  "$(winpath "$screens")"

# PNG for the README and any viewer; the BMP files the driver wrote go.
for bmp in "$screens"/*.bmp; do
  [ -e "$bmp" ] || continue
  if command -v convert >/dev/null; then
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  fi
done
echo
echo "Screenshots in $screens:"
ls -1 "$screens"
