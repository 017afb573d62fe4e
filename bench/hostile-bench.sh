#!/bin/sh
# Time that crafted files cost rarx: listing 64 MiB of signature candidates,
# and extracting a solid archive of 200 refused/normal pairs behind 1 GiB of
# zeros. Not a test: prints a markdown table.
# Usage: bench/hostile-bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build/bench) is configured as RelWithDebInfo when missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -f "$build/build.ninja" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target rarx rar_hostile_samples >/dev/null
"$build/tests/rar/rar_hostile_samples" "$work"
rarx="$build/src/rar/rarx"

best() { # best wall time of RUNS runs of the command
  b=""
  i=0
  while [ $i -lt "$runs" ]; do
    rm -rf "$work/out"
    /usr/bin/time -f %e -o "$work/t" "$@" >/dev/null 2>&1 || true
    t=$(tail -n 1 "$work/t")
    if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}

echo "| file | size | command | wall s (best of $runs) |"
echo "|---|---|---|---|"
echo "| candidates.bin | $(stat -c %s "$work/candidates.bin") | rarx l | $(best "$rarx" l "$work/candidates.bin") |"
echo "| solid-pairs.rar | $(stat -c %s "$work/solid-pairs.rar") | rarx x | $(best "$rarx" x "$work/solid-pairs.rar" "$work/out") |"
