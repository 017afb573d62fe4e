#!/bin/sh
# Time of the console converter against plain copies of the same bytes:
# a new result against `cat module archive > out`, and the replacement of an
# older result against `cat ... > out; sync` (only a replacement waits for
# the disk). Best of 3 runs each; peak memory of the converter too.
# Usage: bench/assembly_speed.sh [build/release] [MiB ...]   (markdown table)
set -eu
build=${1:-build/release}
shift 2>/dev/null || true
sizes=${*:-1024 3584}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/brevix-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sfx"
head -c 98304 /dev/urandom > "$work/sfx/enrardef.sfx"

# best_of CMD...: the shortest wall time of three runs, after each a sync
# so that one run's dirty pages do not slow the next.
best_of() {
  best=""
  for _ in 1 2 3; do
    rm -f "$work/out.exe"
    [ "${REPLACE:-0}" = 1 ] && cp "$work/sfx/enrardef.sfx" "$work/out.exe"
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" sh -c "$1"
    read -r secs rss < "$work/time"
    sync
    if [ -z "$best" ] || awk "BEGIN { exit !($secs < $best) }"; then best=$secs; bestrss=$rss; fi
  done
}

echo "| archive | case | brevixc (s) | reference (s) | ratio | brevixc peak RSS (KiB) |"
echo "|---:|---|---:|---:|---:|---:|"
for mib in $sizes; do
  dd if=/dev/urandom of="$work/a.rar" bs=1M count="$mib" status=none
  conv="'$build/stage/brevixc' '$work/a.rar' -o '$work/out.exe' --sfx-dir '$work/sfx'"
  cat_new="cat '$work/sfx/enrardef.sfx' '$work/a.rar' > '$work/out.exe'"
  REPLACE=0 best_of "$conv"; new=$best; newrss=$bestrss
  REPLACE=0 best_of "$cat_new"; ref=$best
  echo "| $mib MiB | new file (vs cat) | $new | $ref | $(awk "BEGIN { printf \"%.2f\", $new / $ref }") | $newrss |"
  REPLACE=1 best_of "$conv"; rep=$best; reprss=$bestrss
  REPLACE=1 best_of "$cat_new; sync"; ref=$best
  echo "| $mib MiB | replacement (vs cat; sync) | $rep | $ref | $(awk "BEGIN { printf \"%.2f\", $rep / $ref }") | $reprss |"
  rm -f "$work/a.rar" "$work/out.exe"
done
