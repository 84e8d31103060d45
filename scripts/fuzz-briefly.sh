#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset for a short while, as many at once
# as there are cores, each on a temporary copy of its seed corpus
# (tests/fuzz/*/corpus/<target>), so the committed corpus never changes. Fails
# when a target finds a fault and keeps the input that shows it in
# build/fuzz/findings/.
# Usage: scripts/fuzz-briefly.sh [seconds per target, default 30]
set -eu
seconds=${1:-30}
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
findings="$build/findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

# The targets run side by side, one per core; each keeps its own log.
jobs=$(nproc 2>/dev/null || echo 1)
run_target() {
  local target=$1 program=$2
  # One worker; an input that runs a minute is a finding too.
  local status=0
  "$program" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$work/$target" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

targets=()
for corpus in "$root"/tests/fuzz/*/corpus/*/; do
  target="$(basename "$corpus")"
  program="$(find "$build/tests/fuzz" -type f -perm -u+x -name "$target" | head -n 1)"
  if [ -z "$program" ]; then
    echo "fuzz: no program for the corpus of $target under $build" >&2
    exit 1
  fi
  mkdir -p "$work/$target"
  cp -R "$corpus". "$work/$target/"
  echo "fuzz: $target for ${seconds}s"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" "$program" &
  targets+=("$target")
done
wait
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no seed corpus found" >&2
  exit 1
fi
failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$work/$target.status")" != 0 ]; then
    tail -n 60 "$work/$target.log" >&2
    echo "fuzz: $target found a fault; the input is in $findings" >&2
    failed=1
    continue
  fi
  echo "fuzz: $target"
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$work/$target.log" | sed "s/^/  /" || true
done
exit $failed
