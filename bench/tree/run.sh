#!/usr/bin/env bash
# The tree benchmark: a product of 2,012 files in 61 folders (tree_payload),
# packaged as a format-2 setup by mksetup and as NSIS setups (File /r, zlib and
# lzma, amd64 stubs) by makensis; the build times and the setup sizes, then the
# unattended install under Wine as whole processes, taken in turn (ours, NSIS
# zlib, NSIS lzma, again and again), with the median of each and of the
# pairwise ratios:
#   our setup.exe /VERYSILENT /DIR=...   against   NSIS /S /D=...
#
#   bench/tree/run.sh --mksetup PATH --tree-tool PATH [--runtime SETUP.EXE]
#                     [--work DIR] [--runs N] [--level fast|best]
#                     [--compression deflate|lzhuf] [--source DIR]
#
# --compression: the rows' compression (default: the manifest's default);
# --source: package that folder instead of the made-up tree (the install
# benchmark's payload, say), with its first .exe as the main program.
#
# `cmake --build build/native --target bench_tree` runs it with the native
# build's packager and build/win64's runtime.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

mksetup="" tree_tool="" runtime="$root/build/win64/resources/setup.exe" work="" runs=7 level=best
compression="" source=""
while [ $# -gt 0 ]; do
  case $1 in
    --mksetup) mksetup=$2; shift 2 ;;
    --tree-tool) tree_tool=$2; shift 2 ;;
    --runtime) runtime=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --level) level=$2; shift 2 ;;
    --compression) compression=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$mksetup" ] || { echo "run.sh: --mksetup PATH is needed" >&2; exit 2; }
[ -n "$source" ] || [ -x "$tree_tool" ] || { echo "run.sh: --tree-tool PATH is needed" >&2; exit 2; }
[ -f "$runtime" ] || { echo "run.sh: no runtime at $runtime (build the win64 preset)" >&2; exit 2; }
command -v makensis >/dev/null || { echo "run.sh: makensis is not installed (package nsis)" >&2; exit 2; }
work=${work:-$(dirname "$mksetup")/bench-tree}
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/tree"
main=bin/App.exe
if [ -n "$source" ]; then
  cp -r "$source" "$work/tree"
  main=$(cd "$work/tree" && find . -name '*.exe' | sort | head -1 | sed 's|^\./||')
else
  "$tree_tool" "$work/tree"
fi

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Our setup: the whole tree, its empty folder kept, the program as the main one.
compression_line=""
[ -z "$compression" ] || compression_line="compression = \"$compression\""
cat > "$work/tree.toml" <<TOML
format = 2
$compression_line

[product]
name = "Tree"
version = "1.0"
folder = "Tree"
window_class = "TreeWindow"
uninstaller = "Uninst.exe"

[[tree]]
source = "tree"
dest = ""
empty_folders = true

[[file]]
dest = "$main"
role = "main"
TOML
start=$(date +%s.%N)
"$mksetup" build "$work/tree.toml" -o "$work/setup.exe" --runtime "$runtime" --level "$level" -q
ours_build=$(seconds "$start" "$(date +%s.%N)")

declare -A nsis_build
for compressor in zlib lzma; do
  # The same job as ours: the tree, an uninstaller, the uninstall key and
  # the two links ours makes (the program's and the uninstaller's).
  cat > "$work/$compressor.nsi" <<NSI
Target amd64-unicode
Name "Tree"
OutFile "$work/nsis-$compressor.exe"
SetCompressor $compressor
RequestExecutionLevel admin
InstallDir "\$PROGRAMFILES64\\Tree"
Section
SetOutPath \$INSTDIR
File /r "$work/tree/*"
WriteUninstaller "\$INSTDIR\\Uninst.exe"
WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tree" "DisplayName" "Tree"
WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tree" "UninstallString" "\$INSTDIR\\Uninst.exe"
CreateDirectory "\$SMPROGRAMS\\Tree"
CreateShortCut "\$SMPROGRAMS\\Tree\\Tree.lnk" "\$INSTDIR\\${main//\//\\}"
CreateShortCut "\$SMPROGRAMS\\Tree\\Uninstall Tree.lnk" "\$INSTDIR\\Uninst.exe"
SectionEnd
Section "Uninstall"
SectionEnd
NSI
  start=$(date +%s.%N)
  makensis -V1 "$work/$compressor.nsi" >/dev/null
  nsis_build[$compressor]=$(seconds "$start" "$(date +%s.%N)")
done

export WINE_ROOT_DIR=${WINE_ROOT_DIR:-$work/wine}
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
cat > "$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 winwork=$2 runs=$3
wine=/usr/lib/wine/wine64
# One whole-process run into an empty folder; prints its seconds.
timed() {
  local target=$1; shift
  rm -rf "$work/$target"
  local start end
  start=$(date +%s.%N)
  "$wine" "$@" || { echo "$* failed: $?" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# A first run of each, not counted: Wine's caches warm.
timed ours "$work/setup.exe" /VERYSILENT "/DIR=$winwork\\ours" >/dev/null
diff -r "$work/tree" "$work/ours" | grep -v '^Only in .*ours: \(Uninst.exe\|Setup.log\)' && { echo "the installed tree differs" >&2; exit 1; }
timed nsis "$work/nsis-zlib.exe" /S "/D=$winwork\\nsis" >/dev/null
for _ in $(seq "$runs"); do
  echo "$(timed ours "$work/setup.exe" /VERYSILENT "/DIR=$winwork\\ours") $(timed nsis "$work/nsis-zlib.exe" /S "/D=$winwork\\nsis") $(timed nsis "$work/nsis-lzma.exe" /S "/D=$winwork\\nsis")"
done > "$work/runs.txt"
rm -rf "$work/ours" "$work/nsis"
INNER
chmod +x "$work/measure.sh"
"$root/scripts/with-wine.sh" "$work/measure.sh" "$work" "Z:${work//\//\\}" "$runs"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours_s=$(awk '{ print $1 }' "$work/runs.txt" | median)
zlib_s=$(awk '{ print $2 }' "$work/runs.txt" | median)
lzma_s=$(awk '{ print $3 }' "$work/runs.txt" | median)
zlib_ratio=$(awk '{ printf "%.3f\n", $1 / $2 }' "$work/runs.txt" | median)
lzma_ratio=$(awk '{ printf "%.3f\n", $1 / $3 }' "$work/runs.txt" | median)

echo "tree: $(find "$work/tree" -type f | wc -l) files, $(find "$work/tree" -mindepth 1 -type d | wc -l) folders," \
     "$(du -sb "$work/tree" | cut -f1) bytes; $(nproc) cores; $runs runs taken in turn"
printf '%-28s %10s %12s\n' "setup" "build s" "bytes"
printf '%-28s %10s %12s\n' "ours (format 2, ${compression:-default}, $level)" "$ours_build" "$(stat -c %s "$work/setup.exe")"
printf '%-28s %10s %12s\n' "NSIS zlib (File /r)" "${nsis_build[zlib]}" "$(stat -c %s "$work/nsis-zlib.exe")"
printf '%-28s %10s %12s\n' "NSIS lzma (File /r)" "${nsis_build[lzma]}" "$(stat -c %s "$work/nsis-lzma.exe")"
printf '\n%-40s %8s\n' "unattended install, whole process" "median s"
printf '%-40s %8s\n' "ours: setup.exe /VERYSILENT /DIR=" "$ours_s"
printf '%-40s %8s\n' "NSIS zlib: /S /D=" "$zlib_s"
printf '%-40s %8s\n' "NSIS lzma: /S /D=" "$lzma_s"
printf 'median ratio ours / NSIS zlib: %s (goal: at most 1.00)\n' "$zlib_ratio"
printf 'median ratio ours / NSIS lzma: %s\n' "$lzma_ratio"
