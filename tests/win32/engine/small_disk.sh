#!/usr/bin/env bash
# A small filesystem for the worker's full-disk test, mounted as a ctest fixture:
#   small_disk.sh mount DIR SIZE    a tmpfs of SIZE at DIR, marked as such
#   small_disk.sh unmount DIR
# Mounting needs root; without it the marker is missing and the test skips.
set -u
action=$1
dir=$2
case "$action" in
  mount)
    mkdir -p "$dir"
    if ! mountpoint -q "$dir"; then
      if ! mount -t tmpfs -o "size=$3,mode=0755" tmpfs "$dir" 2>/dev/null; then
        echo "small_disk: cannot mount a tmpfs at $dir; the full-disk test will skip"
        exit 0
      fi
    fi
    # Under Wine the disk is reached through Z:, the host's root.
    touch "$dir/.small-disk"
    df -h "$dir" | tail -1
    ;;
  unmount)
    if mountpoint -q "$dir"; then umount "$dir" || exit 1; fi
    rmdir "$dir" 2>/dev/null
    exit 0
    ;;
  *)
    echo "usage: $0 mount DIR SIZE | unmount DIR" >&2
    exit 2
    ;;
esac
