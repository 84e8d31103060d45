#!/usr/bin/env bash
# The install benchmark under Wine, on the packaging benchmark's payload (about
# 30 MB, the same bytes on every run):
#   our setup, built by mksetup, installed by the worker without any window
#     with 1, 2 and 4 decode threads, timed in-process by install_bench.exe,
#     against an in-process decode of the same entries into memory on one
#     thread and on every processor (the limit);
#   the same payload as NSIS setups (zlib and lzma, amd64 stubs) installed in
#     silent mode, net of the run time of an NSIS setup that installs nothing;
#   the unattended installation as a deployment tool runs it, whole process:
#     our setup.exe /VERYSILENT /DIR=... against the NSIS setups' /S /D=...
#
#   bench/install/run.sh --mksetup PATH --payload-tool PATH --bench-program PATH
#                        [--runtime SETUP.EXE] [--work DIR] [--repeat N]
#
# `cmake --build build/native --target bench_install` runs it with the native
# build's packager and payload tool and build/win64's runtime and bench program.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

mksetup="" payload_tool="" program="" runtime="$root/build/win64/resources/setup.exe" work="" repeat=3
while [ $# -gt 0 ]; do
  case $1 in
    --mksetup) mksetup=$2; shift 2 ;;
    --payload-tool) payload_tool=$2; shift 2 ;;
    --bench-program) program=$2; shift 2 ;;
    --runtime) runtime=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$mksetup" ] || { echo "run.sh: --mksetup PATH is needed" >&2; exit 2; }
[ -x "$payload_tool" ] || { echo "run.sh: --payload-tool PATH is needed" >&2; exit 2; }
[ -f "$program" ] || { echo "run.sh: no bench program at '$program' (build the win64 preset)" >&2; exit 2; }
[ -f "$runtime" ] || { echo "run.sh: no runtime at $runtime (build the win64 preset)" >&2; exit 2; }
command -v makensis >/dev/null || { echo "run.sh: makensis is not installed (package nsis)" >&2; exit 2; }
work=${work:-$(dirname "$mksetup")/bench-install}
mkdir -p "$work/payload"
work=$(cd "$work" && pwd)

"$payload_tool" "$work/payload" > "$work/files.txt"
payload_bytes=$(cat "$work/payload"/* | wc -c)

# Our setup: file 0 is the uninstaller's name, the payload follows.
{
  printf '[product]\nname = "Bench"\nversion = "1.0"\nfolder = "Bench"\nwindow_class = "BenchWindow"\n'
  printf '\n[[files]]\nname = "Uninst.exe"\n'
  while read -r name; do printf '\n[[files]]\nname = "%s"\nsource = "payload/%s"\n' "$name" "$name"; done < "$work/files.txt"
} > "$work/bench.toml"
"$mksetup" build "$work/bench.toml" -o "$work/setup.exe" --runtime "$runtime" -q

# The same files for NSIS, non-solid like ours, and one setup with no files.
winwork="Z:${work//\//\\}"
for compressor in zlib lzma empty; do
  {
    printf 'Target amd64-unicode\nName "Bench"\nOutFile "%s"\n' "$work/nsis-$compressor.exe"
    [ "$compressor" = empty ] || printf 'SetCompressor %s\n' "$compressor"
    printf 'RequestExecutionLevel user\nInstallDir "$PROGRAMFILES64\\Bench"\nSection\nSetOutPath $INSTDIR\n'
    if [ "$compressor" != empty ]; then
      while read -r name; do printf 'File "%s"\n' "$work/payload/$name"; done < "$work/files.txt"
    fi
    printf 'SectionEnd\n'
  } > "$work/$compressor.nsi"
  makensis -V1 "$work/$compressor.nsi" >/dev/null
done

# Wine in its own prefix; the menu builder stays off so no links leave the prefix.
export WINE_ROOT_DIR=${WINE_ROOT_DIR:-$work/wine}
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

cat > "$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 winwork=$2 program=$3 repeat=$4
wine=/usr/lib/wine/wine64
"$wine" "$program" "$winwork\\setup.exe" "$winwork\\ours" "$repeat" > "$work/ours.txt"
# Fastest of repeat whole-process runs, in seconds: the command, then its arguments.
fastest() {
  local best="" t start end
  for _ in $(seq "$repeat"); do
    rm -rf "$work/ours-process" "$work/nsis-out"
    start=$(date +%s.%N)
    "$wine" "$@"
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
# Our setup as a deployment tool starts it: no window, exit code 0 expected.
"$wine" "$work/setup.exe" /VERYSILENT "/DIR=$winwork\\ours-process" || { echo "setup.exe /VERYSILENT failed: $?" >&2; exit 1; }
echo "process $(fastest "$work/setup.exe" /VERYSILENT "/DIR=$winwork\\ours-process")" > "$work/process.txt"
rm -rf "$work/ours-process"
# An update over an installed copy: the same setup again into the same folder,
# every file moved aside before its new one is written; the copy stays installed
# between the runs, so each run is an update.
"$wine" "$work/setup.exe" /VERYSILENT "/DIR=$winwork\\ours-update" || { echo "first install failed: $?" >&2; exit 1; }
echo "update $(fastest "$work/setup.exe" /VERYSILENT "/DIR=$winwork\\ours-update")" >> "$work/process.txt"
"$wine" "$work/ours-update/Uninst.exe" /VERYSILENT || true
rm -rf "$work/ours-update"
# Fastest of repeat silent installs, in seconds.
for setup in empty zlib lzma; do
  best=""
  for _ in $(seq "$repeat"); do
    rm -rf "$work/nsis-out"
    start=$(date +%s.%N)
    "$wine" "$work/nsis-$setup.exe" /S "/D=$winwork\\nsis-out"
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$setup $best" >> "$work/nsis.txt"
done
rm -rf "$work/nsis-out"
INNER
chmod +x "$work/measure.sh"
rm -f "$work/nsis.txt"
"$root/scripts/with-wine.sh" "$work/measure.sh" "$work" "$winwork" "$program" "$repeat"

read -r _ ours_s _ decode_s _ ours_bytes _ bound_s < <(grep '^install-seconds' "$work/ours.txt")
process_s=$(awk '$1 == "process" { print $2 }' "$work/process.txt")
update_s=$(awk '$1 == "update" { print $2 }' "$work/process.txt")
zlib_raw=$(awk '$1 == "zlib" { print $2 }' "$work/nsis.txt")
lzma_raw=$(awk '$1 == "lzma" { print $2 }' "$work/nsis.txt")
empty_s=$(awk '$1 == "empty" { print $2 }' "$work/nsis.txt")
zlib_s=$(awk '$1 == "zlib" { print $2 - '"$empty_s"' }' "$work/nsis.txt")
lzma_s=$(awk '$1 == "lzma" { print $2 - '"$empty_s"' }' "$work/nsis.txt")

echo "payload: $(wc -l < "$work/files.txt") files, $payload_bytes bytes; setup $(stat -c %s "$work/setup.exe") bytes;" \
     "$(nproc) cores; best of $repeat runs"
grep -v '^install-seconds' "$work/ours.txt"
awk -v p="$payload_bytes" -v o="$ours_s" -v d="$decode_s" -v b="$bound_s" -v z="$zlib_s" -v l="$lzma_s" -v e="$empty_s" 'BEGIN {
  printf "%-34s %8s %8s\n", "installation (payload only)", "s", "MB/s"
  printf "%-34s %8.3f %8.1f\n", "in-process decode, one thread", d, p / 1e6 / d
  printf "%-34s %8.3f %8.1f\n", "in-process decode, all (the limit)", b, p / 1e6 / b
  printf "%-34s %8.3f %8.1f\n", "our worker, no window", o, p / 1e6 / o
  printf "%-34s %8.3f %8.1f\n", "NSIS zlib, silent, net", z, p / 1e6 / z
  printf "%-34s %8.3f %8.1f\n", "NSIS lzma, silent, net", l, p / 1e6 / l
  printf "(an NSIS setup with no files runs %.3f s under Wine)\n", e
  printf "goal: worker <= 1.5x decode: %.2fx %s\n", o / d, (o <= 1.5 * d) ? "met" : "NOT met"
  printf "goal: worker faster than NSIS lzma: %.2fx its time %s\n", o / l, (o < l) ? "met" : "NOT met"
}'
awk -v p="$payload_bytes" -v o="$process_s" -v u="$update_s" -v z="$zlib_raw" -v l="$lzma_raw" 'BEGIN {
  printf "\n%-34s %8s %8s\n", "unattended, whole process", "s", "MB/s"
  printf "%-34s %8.3f %8.1f\n", "ours: setup.exe /VERYSILENT /DIR=", o, p / 1e6 / o
  printf "%-34s %8.3f %8.1f\n", "ours: the same, over the copy", u, p / 1e6 / u
  printf "(an update holds the replaced files as backups until it completes: %.1f MB more at its peak)\n", p / 1e6
  printf "%-34s %8.3f %8.1f\n", "NSIS zlib: /S /D=", z, p / 1e6 / z
  printf "%-34s %8.3f %8.1f\n", "NSIS lzma: /S /D=", l, p / 1e6 / l
  printf "goal: ours <= 1.5x NSIS zlib, whole process: %.2fx %s\n", o / z, (o <= 1.5 * z) ? "met" : "NOT met"
}'
