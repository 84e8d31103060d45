#!/usr/bin/env bash
# The packaging benchmark: one payload of about 30 MB (text, program code,
# pictures, random data; the same bytes on every run) packaged by
#   mksetup build --level fast   and   --level best   (verification included)
#   makensis with zlib   and   with lzma             (Debian's, amd64 stubs)
# with wall time, peak memory (from /usr/bin/time) and setup size of each.
#
#   bench/packager/run.sh --mksetup PATH --payload-tool PATH [--runtime SETUP.EXE]
#                         [--work DIR] [--repeat N]
#
# `cmake --build build/native --target bench_packager` runs it with the native
# build's tools and build/win32's runtime. Each setup is built N times (default
# 3); the fastest run is reported.
set -euo pipefail
cd "$(dirname "$0")/../.."

mksetup="" payload_tool="" runtime=build/win32/resources/setup.exe work="" repeat=3
while [ $# -gt 0 ]; do
  case $1 in
    --mksetup) mksetup=$2; shift 2 ;;
    --payload-tool) payload_tool=$2; shift 2 ;;
    --runtime) runtime=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$mksetup" ] || { echo "run.sh: --mksetup PATH is needed" >&2; exit 2; }
[ -x "$payload_tool" ] || { echo "run.sh: --payload-tool PATH is needed" >&2; exit 2; }
[ -f "$runtime" ] || { echo "run.sh: no runtime at $runtime (build the win32 preset or pass --runtime)" >&2; exit 2; }
command -v makensis >/dev/null || { echo "run.sh: makensis is not installed (package nsis)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is not installed (package time)" >&2; exit 2; }
work=${work:-$(dirname "$mksetup")/bench-packager}
mkdir -p "$work/payload"
work=$(cd "$work" && pwd)
runtime=$(cd "$(dirname "$runtime")" && pwd)/$(basename "$runtime")

"$payload_tool" "$work/payload" > "$work/files.txt"
payload_bytes=$(cat "$work/payload"/* | wc -c)

# The manifest: file 0 is the uninstaller's name, the payload follows.
{
  printf '[product]\nname = "Bench"\nversion = "1.0"\nfolder = "Bench"\nwindow_class = "BenchWindow"\n'
  printf '\n[[files]]\nname = "Uninst.exe"\n'
  while read -r name; do printf '\n[[files]]\nname = "%s"\nsource = "payload/%s"\n' "$name" "$name"; done < "$work/files.txt"
} > "$work/bench.toml"

# The same files for makensis, non-solid like mksetup (each file on its own).
for compressor in zlib lzma; do
  {
    printf 'Target amd64-unicode\nSetCompressor %s\nName "Bench"\nOutFile "%s"\n' "$compressor" "$work/nsis-$compressor.exe"
    printf 'RequestExecutionLevel user\nInstallDir "$PROGRAMFILES64\\Bench"\nSection\nSetOutPath $INSTDIR\n'
    while read -r name; do printf 'File "%s"\n' "$work/payload/$name"; done < "$work/files.txt"
    printf 'SectionEnd\n'
  } > "$work/$compressor.nsi"
done

# Runs a command repeat times; prints "seconds peak-kB" of the fastest run.
measure() {
  local best="" line
  for _ in $(seq "$repeat"); do
    line=$(/usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" \
             && cat "$work/time.txt") || { cat "$work/stderr.txt" >&2; echo "run.sh: $* failed" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  echo "$best"
}

rows=()
run() {  # label, setup file, command...
  local label=$1 setup=$2; shift 2
  local result
  result=$(measure "$@")
  rows+=("$label ${result% *} ${result#* } $(stat -c %s "$setup")")
}
run "mksetup --level fast" "$work/mksetup-fast.exe" \
  "$mksetup" build "$work/bench.toml" -o "$work/mksetup-fast.exe" --runtime "$runtime" --level fast -q
run "mksetup --level best" "$work/mksetup-best.exe" \
  "$mksetup" build "$work/bench.toml" -o "$work/mksetup-best.exe" --runtime "$runtime" --level best -q
run "makensis zlib" "$work/nsis-zlib.exe" makensis -V1 "$work/zlib.nsi"
run "makensis lzma" "$work/nsis-lzma.exe" makensis -V1 "$work/lzma.nsi"

zlib_seconds=$(printf '%s\n' "${rows[2]}" | awk '{ print $(NF-2) }')
lzma_seconds=$(printf '%s\n' "${rows[3]}" | awk '{ print $(NF-2) }')
echo "payload: $(wc -l < "$work/files.txt") files, $payload_bytes bytes; runtime $(stat -c %s "$runtime") bytes;" \
     "$(nproc) cores; best of $repeat runs"
printf '%-22s %8s %10s %12s %9s %9s %9s\n' "packager" "wall s" "peak MB" "setup bytes" "of input" "t/zlib" "t/lzma"
for row in "${rows[@]}"; do
  printf '%s\n' "$row" | awk -v payload="$payload_bytes" -v z="$zlib_seconds" -v l="$lzma_seconds" '{
    size = $NF; kb = $(NF-1); s = $(NF-2); label = $1; for (i = 2; i <= NF-3; ++i) label = label " " $i;
    printf "%-22s %8.2f %10.1f %12d %8.1f%% %9.2f %9.2f\n", label, s, kb / 1024, size, 100 * size / payload, s / z, s / l
  }'
done
