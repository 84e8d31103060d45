#!/usr/bin/env bash
# Runs a command with the private Wine prefix ready, a virtual X display when
# none is set, and one wineserver kept alive for the run; stops what it started.
set -u
source "$(dirname "$0")/wine-env.sh"
wine_ensure_prefix || { echo "with-wine: cannot create the Wine prefix" >&2; exit 1; }

xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
  [ -n "$xvfb_pid" ] || { echo "with-wine: cannot start Xvfb" >&2; exit 1; }
fi

"$WINESERVER" -p 2>/dev/null
# Start Wine's own services now, detached from our output: started later by a
# test, they would hold its output pipe open and ctest would wait forever.
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
cleanup() {
  "$WINESERVER" -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
"$@"
