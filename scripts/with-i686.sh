#!/usr/bin/env bash
# Runs a command with the 32-bit Windows environment ready (scripts/i686-env.sh
# builds it the first time): qemu-i386 registered, a private mount namespace
# with the chroot's mounts, a virtual X display when none is set, and the wine
# server of the tests' prefix kept alive for the run. scripts/i686-run runs the
# programs in it. Stops only what it started and removes what it registered.
#
#   scripts/with-i686.sh ctest --preset win32
set -u
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
source "$(dirname "$0")/i686-env.sh"

if [ "${1:-}" != "--in-namespace" ]; then
  # Host side: the environment, the binfmt entry, then the rest in a namespace.
  if [ -n "${I686_SESSION:-}" ]; then exec "$@"; fi
  i686_ensure || { i686_log "the 32-bit environment is not available on this machine"; exit 1; }
  i686_binfmt_hold || exit 1
  child=""
  release() {
    [ -n "$child" ] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
    i686_binfmt_release
  }
  trap 'release; exit 130' INT TERM HUP
  unshare --mount --propagation private -- "$self" --in-namespace "$@" &
  child=$!
  wait "$child"
  rc=$?
  child=""
  i686_binfmt_release
  exit $rc
fi
shift

# Inside the namespace. The source tree is bound into the chroot at its own
# path as a shared mount, so what a test mounts below it later (a small disk)
# shows in the chroot too.
c=$I686_CHROOT
mount --bind "$I686_SOURCE_DIR" "$I686_SOURCE_DIR" &&
  mount --make-shared "$I686_SOURCE_DIR" &&
  mount -t proc proc "$c/proc" &&
  mount --rbind /sys "$c/sys" &&
  mount --rbind /dev "$c/dev" &&
  mkdir -p "$c$I686_SOURCE_DIR" &&
  mount --bind "$I686_SOURCE_DIR" "$c$I686_SOURCE_DIR" ||
  { i686_log "cannot mount the chroot's file systems"; exit 1; }

export I686_SESSION=$$
export I686_SESSION_DIR="$I686_ROOT_DIR/sessions/$$"
rm -rf "$I686_SESSION_DIR"
mkdir -p "$I686_SESSION_DIR"

xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  # X clients in the chroot reach the server through its abstract socket,
  # which the host shares.
  start_xvfb || { i686_log "cannot start Xvfb"; exit 1; }
  xvfb_pid=$XVFB_PID
fi

cleanup() {
  local prefix
  for prefix in $(sort -u "$I686_SESSION_DIR/prefixes" 2>/dev/null); do
    i686_chroot_run "$prefix" wineserver -k
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$I686_SESSION_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The tests' prefix, its server kept alive and Wine's services started now,
# detached from our output (started later by a test, they would hold its pipe).
prefix=$(i686_prefix "${I686_PREFIX:-tests}") || exit 1
i686_chroot_run "$prefix" wineserver -p
i686_chroot_run "$prefix" wineboot </dev/null >/dev/null 2>&1
"$@"
