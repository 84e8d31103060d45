# Sourced by the Wine scripts: a private 64-bit prefix and HOME inside the build
# tree, no downloads offered while the prefix is made, and Wine kept quiet.
_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINE_ROOT_DIR="${WINE_ROOT_DIR:-$_root/build/wine}"
export WINEPREFIX="${WINEPREFIX:-$WINE_ROOT_DIR/prefix}"
export WINEARCH=win64
export HOME="$WINE_ROOT_DIR/home"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER="${WINESERVER:-/usr/lib/wine/wineserver64}"
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
mkdir -p "$HOME"

# Makes the prefix once; concurrent callers wait on the lock.
wine_ensure_prefix() {
  [ -f "$WINEPREFIX/.ready" ] && return 0
  mkdir -p "$WINE_ROOT_DIR"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      rm -rf "$WINEPREFIX"
      # The lock's descriptor must not live on in Wine's background processes.
      /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 9>&- || true
      "$WINESERVER" -w 9>&-
      [ -f "$WINEPREFIX/system.reg" ] && touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINE_ROOT_DIR/.prefix.lock"
  [ -f "$WINEPREFIX/.ready" ]
}
