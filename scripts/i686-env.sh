# Sourced by the i686 scripts: the environment that runs the 32-bit Windows
# programs on a 64-bit Linux whose kernel has its 32-bit support switched off.
#
# A Debian chroot in the build tree holds Wine with its 32-bit half and a
# 32-bit prefix; qemu-i386 (user-mode emulation, from the archive's backports
# suite: older ones cannot map Wine's shared user data) is registered with
# binfmt_misc, so every i386 program Wine starts runs under it. The wine server
# and X run natively. Nothing is installed on the host itself.
#
# Every command runs in a private mount namespace: the chroot's mounts (proc,
# sys, dev, the source tree at its own path) vanish with the last process that
# uses them, so no mount is ever left in the build tree for `rm -rf` to follow.
_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$_root/scripts/wine-common.sh"
export I686_SOURCE_DIR="$_root"
export I686_ROOT_DIR="${I686_ROOT_DIR:-$_root/build/i686}"
I686_CHROOT="$I686_ROOT_DIR/chroot"
I686_QEMU="$I686_ROOT_DIR/qemu/usr/bin/qemu-i386"
I686_SUITE=bookworm
# Inside the chroot: the base prefix, made once, and HOME.
I686_BASE_PREFIX=/i686/prefix
I686_HOME=/i686/home
# Wine's own fonts and the Liberation fonts, as the host's Wine has them: the
# dialogs' sizes depend on the fonts found.
I686_PACKAGES="wine wine64 wine32:i386 fonts-wine fonts-liberation xauth x11-utils xdotool
  imagemagick procps"

i686_log() { echo "i686: $*" >&2; }

# The Debian mirror the host's apt uses, so the chroot comes from the same
# place: the first URI of an enabled "deb" stanza of
# /etc/apt/sources.list.d/*.sources (debian.sources first), else of a "deb" line
# of /etc/apt/sources.list; the security archive, which carries only updates,
# is passed over. With none it says so and fails: there is no mirror of our own.
i686_mirror() {
  local uri="" file
  for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    uri=$(awk '
      function take() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && uri != "" &&
            (uri " " suites) !~ /security/) {
          print uri; found = 1; exit
        }
        types = ""; suites = ""; uri = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { take(); next }
      tolower($1) == "types:" { types = $0; sub(/^[^:]*:[ \t]*/, "", types) }
      tolower($1) == "suites:" { suites = $0 }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      END { if (!found) take() }
    ' "$file")
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {
        for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; exit }
      }' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    i686_log "this system's apt names no Debian mirror (no \"deb\" source in" \
      "/etc/apt/sources.list.d/*.sources or /etc/apt/sources.list); add one to build the chroot"
    return 1
  fi
  echo "$uri"
}

# What this machine lacks to build or run the environment; empty when all is there.
i686_machine_problem() {
  [ "$(id -u)" -eq 0 ] || { echo "needs root (chroot, mounts, binfmt_misc)"; return; }
  command -v unshare >/dev/null || { echo "needs unshare (util-linux)"; return; }
  [ -e /proc/sys/fs/binfmt_misc ] || { echo "the kernel has no binfmt_misc"; return; }
  return 0
}

# Runs a command inside the chroot, in a private mount namespace with proc,
# sys, dev, /dev/pts, /dev/shm and the source tree (which holds the build
# tree) mounted. Extra environment goes in as NAME=VALUE words before it.
i686_chroot() {
  unshare --mount --propagation private -- /bin/bash -c '
    set -e
    c=$1; src=$2; shift 2
    mount -t proc proc "$c/proc"
    mount --rbind /sys "$c/sys"
    mount --rbind /dev "$c/dev"
    mkdir -p "$c$src"
    mount --bind "$src" "$c$src"
    exec chroot "$c" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
      LANG=C.UTF-8 "$@"
  ' i686-chroot "$I686_CHROOT" "$I686_SOURCE_DIR" "$@"
}

# Builds the chroot, unpacks qemu and makes the 32-bit prefix; each step is
# skipped when its mark is there, and concurrent callers wait on the lock.
i686_ensure() {
  [ -f "$I686_ROOT_DIR/.ready" ] &&
    [ "$(cat "$I686_CHROOT/.packages-done" 2>/dev/null)" = "$(echo $I686_PACKAGES)" ] && return 0
  local problem
  problem=$(i686_machine_problem)
  if [ -n "$problem" ]; then
    i686_log "cannot build the 32-bit environment: $problem"
    return 1
  fi
  mkdir -p "$I686_ROOT_DIR"
  (
    flock 9
    rm -f "$I686_ROOT_DIR/.ready"
    i686_build 9>&-
  ) 9>"$I686_ROOT_DIR/.lock"
  [ -f "$I686_ROOT_DIR/.ready" ]
}

i686_build() {
  local mirror="" start=$SECONDS
  # Only the chroot and its packages come from the mirror.
  if [ ! -f "$I686_CHROOT/.debootstrap-done" ] ||
    [ "$(cat "$I686_CHROOT/.packages-done" 2>/dev/null)" != "$(echo $I686_PACKAGES)" ]; then
    mirror=$(i686_mirror) || return 1
  fi
  if [ ! -f "$I686_CHROOT/.debootstrap-done" ]; then
    command -v debootstrap >/dev/null ||
      { i686_log "debootstrap is missing (scripts/install-deps.sh installs it)"; return 1; }
    i686_log "debootstrap $I686_SUITE from $mirror into $I686_CHROOT"
    rm -rf "$I686_CHROOT"
    debootstrap --variant=minbase --arch=amd64 "$I686_SUITE" "$I686_CHROOT" "$mirror" \
      >"$I686_ROOT_DIR/debootstrap.log" 2>&1 ||
      { i686_log "debootstrap failed, see $I686_ROOT_DIR/debootstrap.log"; return 1; }
    touch "$I686_CHROOT/.debootstrap-done"
  fi
  # The mark holds the package list: a changed list installs again.
  if [ "$(cat "$I686_CHROOT/.packages-done" 2>/dev/null)" != "$(echo $I686_PACKAGES)" ]; then
    i686_log "installing Wine (32 and 64 bits) and qemu-user from $I686_SUITE-backports"
    cat >"$I686_CHROOT/etc/apt/sources.list" <<EOF
deb $mirror $I686_SUITE main
deb $mirror $I686_SUITE-updates main
deb $mirror $I686_SUITE-backports main
EOF
    # No daemons are started inside the chroot while packages install.
    printf '#!/bin/sh\nexit 101\n' >"$I686_CHROOT/usr/sbin/policy-rc.d"
    chmod +x "$I686_CHROOT/usr/sbin/policy-rc.d"
    i686_chroot DEBIAN_FRONTEND=noninteractive /bin/sh -c "
      set -e
      dpkg --add-architecture i386
      apt-get update -qq
      apt-get install -y -qq --no-install-recommends $(echo $I686_PACKAGES)
      mkdir -p /i686/qemu-deb && cd /i686/qemu-deb && rm -f ./*.deb
      apt-get download -qq qemu-user/$I686_SUITE-backports
      apt-get clean
    " >"$I686_ROOT_DIR/packages.log" 2>&1 ||
      { i686_log "package installation failed, see $I686_ROOT_DIR/packages.log"; return 1; }
    echo $I686_PACKAGES >"$I686_CHROOT/.packages-done"
    rm -f "$I686_CHROOT$I686_BASE_PREFIX/.ready"
  fi
  if [ ! -x "$I686_QEMU" ]; then
    rm -rf "$I686_ROOT_DIR/qemu"
    dpkg-deb -x "$I686_CHROOT"/i686/qemu-deb/qemu-user_*.deb "$I686_ROOT_DIR/qemu" ||
      { i686_log "cannot unpack qemu-user"; return 1; }
    [ -x "$I686_QEMU" ] || { i686_log "qemu-user has no qemu-i386"; return 1; }
  fi
  if [ ! -f "$I686_CHROOT$I686_BASE_PREFIX/.ready" ]; then
    i686_log "making the 32-bit Wine prefix"
    # The prefixes made from an older base go with it.
    rm -rf "$I686_CHROOT$I686_BASE_PREFIX" "$I686_CHROOT$I686_BASE_PREFIX"-*
    mkdir -p "$I686_CHROOT$I686_HOME"
    i686_binfmt_hold || return 1
    i686_chroot WINEPREFIX=$I686_BASE_PREFIX WINEARCH=win32 HOME=$I686_HOME \
      WINEDLLOVERRIDES="mscoree=;mshtml=" WINEDEBUG=-all /bin/sh -c '
        timeout 600 wineboot -i </dev/null && wineserver -w
      ' >"$I686_ROOT_DIR/prefix.log" 2>&1
    local rc=$?
    i686_binfmt_release
    if [ $rc -ne 0 ] || [ ! -f "$I686_CHROOT$I686_BASE_PREFIX/system.reg" ]; then
      i686_log "the 32-bit prefix was not made (exit $rc), see $I686_ROOT_DIR/prefix.log"
      return 1
    fi
    touch "$I686_CHROOT$I686_BASE_PREFIX/.ready"
  fi
  touch "$I686_ROOT_DIR/.ready"
  i686_log "32-bit environment ready in $((SECONDS - start)) s"
}

# binfmt_misc: qemu-i386 runs i386 ELF programs under a private entry name. The
# F flag opens qemu now, so it is found from inside the chroot too. Every user
# holds the entry; the last one to release it removes it (and unmounts
# binfmt_misc if it was mounted for it).
I686_BINFMT_NAME=brenvaldt-i686
I686_BINFMT_DIR=/proc/sys/fs/binfmt_misc

i686_binfmt_hold() {
  mkdir -p "$I686_ROOT_DIR"
  (
    flock 8
    if [ ! -e "$I686_BINFMT_DIR/register" ]; then
      mount -t binfmt_misc binfmt_misc "$I686_BINFMT_DIR" ||
        { i686_log "cannot mount binfmt_misc"; exit 1; }
      touch "$I686_ROOT_DIR/binfmt.mounted"
    fi
    if [ ! -e "$I686_BINFMT_DIR/$I686_BINFMT_NAME" ]; then
      # The ELF header of an i386 executable or shared object.
      printf '%s' ":$I686_BINFMT_NAME:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$I686_QEMU:F" \
        >"$I686_BINFMT_DIR/register" ||
        { i686_log "cannot register qemu-i386 with binfmt_misc"; exit 1; }
      : >"$I686_ROOT_DIR/binfmt.holders"
    fi
    echo "$$" >>"$I686_ROOT_DIR/binfmt.holders"
  ) 8>"$I686_ROOT_DIR/.binfmt.lock"
}

i686_binfmt_release() {
  (
    flock 8
    local holders="$I686_ROOT_DIR/binfmt.holders" live="" pid
    [ -f "$holders" ] || exit 0
    # Drop this holder and any that died without releasing.
    while read -r pid; do
      [ "$pid" = "$$" ] && { [ -z "${dropped:-}" ] && dropped=1 && continue; }
      kill -0 "$pid" 2>/dev/null && live="$live$pid"$'\n'
    done <"$holders"
    printf '%s' "$live" >"$holders"
    if [ -z "$live" ]; then
      [ -e "$I686_BINFMT_DIR/$I686_BINFMT_NAME" ] && echo -1 >"$I686_BINFMT_DIR/$I686_BINFMT_NAME"
      rm -f "$holders"
      if [ -f "$I686_ROOT_DIR/binfmt.mounted" ]; then
        umount "$I686_BINFMT_DIR" 2>/dev/null
        rm -f "$I686_ROOT_DIR/binfmt.mounted"
      fi
    fi
  ) 8>"$I686_ROOT_DIR/.binfmt.lock"
}

# Runs a command in the chroot against a prefix (a path inside the chroot), in
# the current namespace (with-i686.sh's), with the caller's environment minus
# what belongs to the host's own Wine and paths.
i686_chroot_run() {
  local prefix=$1 kv
  shift
  local vars=()
  while IFS= read -r -d '' kv; do
    case "${kv%%=*}" in
      PATH | HOME | TMPDIR | SHELL | LD_* | WINE* | XAUTHORITY | BASH_FUNC_*) ;;
      *) vars+=("$kv") ;;
    esac
  done < <(env -0)
  chroot "$I686_CHROOT" /usr/bin/env -i "${vars[@]}" \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=$I686_HOME \
    WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG="${WINEDEBUG:--all}" \
    WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}" "$@"
}

# The prefix of that name inside the chroot, copied from the base prefix when
# missing; its path is printed and the session notes it for the cleanup. With
# a Windows version (win98, winxp, ...) the copy is made afresh once per
# session and Wine reports that version in it.
i686_prefix() {
  local name=$1 winver=${2:-} path=/i686/prefix-$1
  local mark="${I686_SESSION_DIR:-/nonexistent}/made-$name"
  (
    flock 7
    if [ -n "$winver" ] && [ ! -f "$mark" ]; then rm -rf "$I686_CHROOT$path"; fi
    if [ ! -f "$I686_CHROOT$path/.ready" ]; then
      rm -rf "$I686_CHROOT$path"
      copy_wine_prefix "$I686_CHROOT$I686_BASE_PREFIX" "$I686_CHROOT$path" || exit 1
      if [ -n "$winver" ]; then
        i686_chroot_run "$path" wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ \
          /d "$winver" /f </dev/null >/dev/null 2>&1 9>&- 7>&- || exit 1
        i686_chroot_run "$path" wineserver -w 7>&-
      fi
      touch "$I686_CHROOT$path/.ready"
    fi
    [ -n "${I686_SESSION_DIR:-}" ] && touch "$mark" && echo "$path" >>"$I686_SESSION_DIR/prefixes"
    exit 0
  ) 7>"$I686_ROOT_DIR/.prefix.lock" || { i686_log "cannot make the prefix $name"; return 1; }
  echo "$path"
}
