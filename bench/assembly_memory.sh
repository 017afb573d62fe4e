#!/bin/sh
# Peak memory and time of the console converter for archives of growing size.
# The copy streams in fixed blocks, so peak memory should stay flat.
# Usage: bench/assembly_memory.sh [build/release]   (prints a markdown table)
set -eu
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sfx"
head -c 98304 /dev/urandom > "$work/sfx/enrardef.sfx"
echo "| archive size | wall time (s) | peak RSS (KiB) |"
echo "|---:|---:|---:|"
for mib in 1 64 512 2048; do
  # Real data, not a sparse file, so the disk path is measured too.
  dd if=/dev/urandom of="$work/a.rar" bs=1M count=$mib status=none
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" \
    "$build/stage/brevixc" "$work/a.rar" -o "$work/a.exe" --sfx-dir "$work/sfx"
  read -r secs rss < "$work/time"
  echo "| $mib MiB | $secs | $rss |"
  rm -f "$work/a.exe"
done
