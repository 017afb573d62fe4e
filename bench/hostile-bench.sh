#!/bin/sh
# Time (and peak memory) that crafted files cost rarx: listing 64 MiB of
# signature candidates, extracting a solid archive of 200 refused/normal pairs
# behind 1 GiB of zeros, a name 4000 folders deep, link targets of 4096 and
# 8000 components, 500 links whose targets pass 100 folders each, and a solid
# archive whose second entry is damaged behind 1 GiB of zeros, 200 entries after.
# Not a test: prints a markdown table.
# Usage: bench/hostile-bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build/bench) is configured as RelWithDebInfo when missing.
# RARX=path times another rarx (an older build) on the same files.
# BEFORE=commit also times rarx built from that commit (its tree taken with git
# archive into a temporary folder) on the same files: a "before" column.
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
old=""
if [ -n "${BEFORE:-}" ]; then
  mkdir "$work/before-src"
  git -C "$here/.." archive --format=tar "$BEFORE" | tar -x -C "$work/before-src"
  cmake -S "$work/before-src" -B "$work/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$work/before-build" -j2 --target rarx >/dev/null
  old=$work/before-build/src/rar/rarx
fi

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

# One row: file, command, then before (when asked) and after.
row() {
  f=$1
  shift
  line="| $f | $(stat -c %s "$work/$f") | rarx $1 |"
  if [ -n "$old" ]; then line="$line $(best "$old" "$@") |"; fi
  echo "$line $(best "$rarx" "$@") |"
}

if [ -n "$old" ]; then
  echo "| file | size | command | before ($BEFORE): wall s | MiB | after: wall s (best of $runs) | MiB |"
  echo "|---|---|---|---|---|---|---|"
else
  echo "| file | size | command | wall s (best of $runs) | peak RSS MiB |"
  echo "|---|---|---|---|---|"
fi
row candidates.bin l "$work/candidates.bin"
for f in solid-pairs deep-name long-target long-target-8k many-links damaged-solid; do
  row "$f.rar" x "$work/$f.rar" "$work/out"
done
