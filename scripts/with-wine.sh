#!/usr/bin/env bash
# Runs a command with the private Wine prefix ready, a virtual X display when
# none is set, and one wineserver kept alive for the run; stops what it started.
set -u
source "$(dirname "$0")/wine-env.sh"
wine_ensure_prefix || { echo "with-wine: cannot create the Wine prefix" >&2; exit 1; }

xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb || { echo "with-wine: cannot start Xvfb" >&2; exit 1; }
  xvfb_pid=$XVFB_PID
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
trap 'exit 130' INT TERM HUP
"$@"
