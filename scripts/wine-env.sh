# Sourced by the Wine scripts: a private 64-bit prefix and HOME inside the build
# tree, no downloads offered while the prefix is made, and Wine kept quiet.
_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$_root/scripts/wine-common.sh"
export WINE_ROOT_DIR="${WINE_ROOT_DIR:-$_root/build/wine}"
export WINEPREFIX="${WINEPREFIX:-$WINE_ROOT_DIR/prefix}"
export WINEARCH=win64
export HOME="$WINE_ROOT_DIR/home"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER="${WINESERVER:-/usr/lib/wine/wineserver64}"
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
# The prefix every other one is copied from: made once by wineboot, never run in.
WINE_TEMPLATE="$_root/build/wine/template"
mkdir -p "$HOME"

# Makes the template once; concurrent callers wait on the lock.
wine_ensure_template() {
  [ -f "$WINE_TEMPLATE/.ready" ] && return 0
  mkdir -p "$(dirname "$WINE_TEMPLATE")"
  (
    flock 9
    if [ ! -f "$WINE_TEMPLATE/.ready" ]; then
      rm -rf "$WINE_TEMPLATE"
      # The lock's descriptor must not live on in Wine's background processes.
      WINEPREFIX="$WINE_TEMPLATE" /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 9>&- || true
      WINEPREFIX="$WINE_TEMPLATE" "$WINESERVER" -w 9>&-
      [ -f "$WINE_TEMPLATE/system.reg" ] && touch "$WINE_TEMPLATE/.ready"
    fi
  ) 9>"$(dirname "$WINE_TEMPLATE")/.template.lock"
  [ -f "$WINE_TEMPLATE/.ready" ]
}

# Makes the prefix once, as a copy of the template; concurrent callers wait on the lock.
wine_ensure_prefix() {
  [ -f "$WINEPREFIX/.ready" ] && return 0
  wine_ensure_template || return 1
  mkdir -p "$WINE_ROOT_DIR"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      copy_wine_prefix "$WINE_TEMPLATE" "$WINEPREFIX" && touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINE_ROOT_DIR/.prefix.lock"
  [ -f "$WINEPREFIX/.ready" ]
}
