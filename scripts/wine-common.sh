# Sourced by the Wine scripts of both builds: a prefix copied for a run of its
# own, and a virtual display.

# copy_wine_prefix FROM TO makes TO a prefix of its own from the ready prefix
# FROM in a fraction of a second: hard links for the prefix's 600 MB, which are
# mostly Wine's own DLLs that nothing writes, and copies of the registry and the
# .ini files, which Wine writes in place. The user's folders (Desktop,
# Documents, ...) that Wine links to HOME become folders of the copy's own, so
# that two copies never share a desktop.
copy_wine_prefix() {
  local from=$1 to=$2 link
  rm -rf "$to"
  cp -al "$from" "$to" || return 1
  find "$to" -type f \( -name '*.reg' -o -name '*.ini' \) \
    -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} + || return 1
  find "$to/drive_c/users" -type l -lname '/*' -print0 2>/dev/null |
    while IFS= read -r -d '' link; do rm -f "$link" && mkdir -p "$link"; done
}

# start_xvfb starts a virtual X display of XVFB_SCREEN (1024x768x24 unless
# set) on a number the X server finds free itself, so that displays started
# side by side never meet; it exports DISPLAY and sets XVFB_PID.
start_xvfb() {
  local number_file number=""
  number_file=$(mktemp) || return 1
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp \
    3>"$number_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    number=$(head -n 1 "$number_file")
    [ -n "$number" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
  if [ -z "$number" ]; then
    kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
    return 1
  fi
  export DISPLAY=":$number"
}
