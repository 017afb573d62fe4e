#!/bin/sh
# Two builds of a self-extractor module against each other under Wine: each
# benchmark archive behind module A and behind module B, run silently into a
# fresh folder, A and B alternately (so that a change of load hits both).
# Prints best and median wall time per archive. Not a test.
# Usage: bench/sfx-compare.sh MODULE_A MODULE_B [RUNS] [WINDOWS_BUILD]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=$(realpath "$1")
b=$(realpath "$2")
runs=${3:-7}
BREVIX_BUILD=$(cd "${4:-$here/../build/win}" && pwd)
fixtures=${BREVIX_FIXTURES:-$here/../../shared/fixtures/rar}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/../scripts/wine-env"
trap 'brevix_wine_stop; rm -rf "$work"' EXIT

# seconds COMMAND...: wall time of one run into a fresh folder.
seconds() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  /usr/bin/time -f "%e" -o "$work/t" "$@" >"$work/log" 2>&1 || { echo "failed: $*" >&2; cat "$work/log" >&2; exit 1; }
  cat "$work/t"
}

# best and median of the numbers on standard input
stats() {
  sort -n | awk '{v[NR]=$1} END {printf "%.2f / %.2f", v[1], (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'
}

echo "| archive | A: best / median (s) | B: best / median (s) |"
echo "|---|---:|---:|"
for f in junrar_rar5unpack_m3-plain-32m.rar test_read_format_rar_ppmd_lzss_conversion.rar sharpcompress_Rar.rar; do
  cat "$a" "$fixtures/$f" > "$work/a.exe"
  cat "$b" "$fixtures/$f" > "$work/b.exe"
  wine "$work/a.exe" -s -o+ "-d$work/out" >/dev/null 2>&1 || true # warm-up
  : > "$work/ta"; : > "$work/tb"
  i=0
  while [ $i -lt "$runs" ]; do
    seconds wine "$work/a.exe" -s -o+ "-d$work/out" >> "$work/ta"
    seconds wine "$work/b.exe" -s -o+ "-d$work/out" >> "$work/tb"
    i=$((i + 1))
  done
  echo "| $f | $(stats < "$work/ta") | $(stats < "$work/tb") |"
done
