#!/bin/sh
# Extraction speed and peak memory of rarx against the Debian archivers on the
# two largest fixtures. Not a test: prints a markdown table.
# Usage: bench/rar-bench.sh [RARX] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rarx=${1:-$here/../build/release/src/rar/rarx}
runs=${2:-3}
fixtures=${BREVIX_FIXTURES:-$here/../../shared/fixtures/rar}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME COMMAND...: best wall time (s) and the peak RSS (MiB) of that run.
measure() {
  best=""; rss=""; rc=0
  i=0
  while [ $i -lt "$runs" ]; do
    rm -rf "$work/out"; mkdir -p "$work/out"
    if /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"; then rc=0; else rc=$?; fi
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt" |
           awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; rss=$((kb / 1024)); fi
    i=$((i + 1))
  done
  echo "$best $rss $rc"
}

row() { # fixture tool wall rss rc
  printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$( [ "$5" = 0 ] && echo ok || echo "exit $5")"
}

echo "| fixture | tool | wall s (best of $runs) | peak RSS MiB | result |"
echo "|---|---|---|---|---|"
for f in junrar_rar5unpack_m3-plain-32m.rar test_read_format_rar_ppmd_lzss_conversion.rar; do
  a="$fixtures/$f"
  set -- $(measure "$rarx" x "$a" "$work/out"); row "$f" rarx "$1" "$2" "$3"
  set -- $(measure /usr/bin/bsdtar -xf "$a" -C "$work/out"); row "$f" "bsdtar 3.6.2" "$1" "$2" "$3"
  set -- $(measure /usr/bin/unar -q -f -o "$work/out" "$a"); row "$f" "unar 1.10.1" "$1" "$2" "$3"
done
