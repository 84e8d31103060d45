#!/bin/sh
# Checks that every project include points down the layers or stays level.
# Layers, bottom to top; a file may include its own layer or a lower one:
#   0 platform   src/platform, build_config.h
#   1 codec      src/codec
#   2 archive    src/archive (the container and the one format header)
#   3 startup    src/startup (setup record, options, log, locale gate)
#   4 background src/background
#   5 engine     src/engine
#   6 shell      src/shell, resource_ids.h
#   7 modes      src/installer, src/uninstaller
#   8 app        src/app
# tools/mksetup stands beside the runtime at layer 4: it may use the portable
# core and the image rules, never the engine or a window. The screen driver is
# no part of mksetup but a program of its own that clicks the runtime's dialogs
# from outside, as the Wine tests do: it reads their control ids and is ranked
# like them, outside the layers.
# Prints each upward include and exits 1 when there is any.
set -eu
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

rank() {
  case "$1" in
    platform/* | build_config.h) echo 0 ;;
    codec/*) echo 1 ;;
    archive/*) echo 2 ;;
    startup/*) echo 3 ;;
    background/*) echo 4 ;;
    engine/*) echo 5 ;;
    shell/* | resource_ids.h) echo 6 ;;
    installer/* | uninstaller/*) echo 7 ;;
    app/*) echo 8 ;;
    *) echo "" ;;
  esac
}

upward=0
for file in $(find src tools/mksetup -name '*.h' -o -name '*.cpp' | sort); do
  case "$file" in
    tools/mksetup/testing/screen_driver.cpp) continue ;;
    tools/mksetup/*) own=4 ;;
    *) own=$(rank "${file#src/}") ;;
  esac
  [ -n "$own" ] || continue
  for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
    theirs=$(rank "$target")
    [ -n "$theirs" ] || continue
    if [ "$theirs" -gt "$own" ]; then
      echo "$file (layer $own) includes $target (layer $theirs)"
      upward=$((upward + 1))
    fi
  done
done
[ "$upward" -eq 0 ]
