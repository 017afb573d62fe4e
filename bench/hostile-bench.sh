#!/bin/sh
# Time (and peak memory) that crafted files cost rarx: listing 64 MiB of
# signature candidates, extracting a solid archive of 200 refused/normal pairs
# behind 1 GiB of zeros, a name 4000 folders deep, link targets of 4096 and
# 8000 components, and 500 links whose targets pass 100 folders each.
# Not a test: prints a markdown table.
# Usage: bench/hostile-bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build/bench) is configured as RelWithDebInfo when missing.
# RARX=path times another rarx (an older build) on the same files.
# LIMIT=seconds stops each run after that long (default 600).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
runs=${2:-3}
limit=${LIMIT:-600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -f "$build/build.ninja" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target rarx rar_hostile_samples >/dev/null
"$build/tests/rar/rar_hostile_samples" "$work"
rarx=${RARX:-$build/src/rar/rarx}

best() { # best wall time of RUNS runs of the command, and that run's peak RSS in MiB
  b=""
  m=""
  i=0
  while [ $i -lt "$runs" ]; do
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/t" timeout "$limit" "$@" >/dev/null 2>&1 || true
    t=$(tail -n 1 "$work/t" | cut -d' ' -f1)
    k=$(tail -n 1 "$work/t" | cut -d' ' -f2)
    if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; m=$((k / 1024)); fi
    i=$((i + 1))
  done
  echo "$b | $m"
}

echo "| file | size | command | wall s (best of $runs) | peak RSS MiB |"
echo "|---|---|---|---|---|"
echo "| candidates.bin | $(stat -c %s "$work/candidates.bin") | rarx l | $(best "$rarx" l "$work/candidates.bin") |"
for f in solid-pairs deep-name long-target long-target-8k many-links; do
  echo "| $f.rar | $(stat -c %s "$work/$f.rar") | rarx x | $(best "$rarx" x "$work/$f.rar" "$work/out") |"
done
