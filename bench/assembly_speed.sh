#!/bin/sh
# Time of the console converter against plain copies of the same bytes:
# a new result against `cat module archive > out`, and the replacement of an
# older result against `cat ... > out; sync` (only a replacement waits for
# the disk). Best of 5 alternating runs each; peak memory of the converter too.
# Usage: bench/assembly_speed.sh [build/release] [MiB ...]   (markdown table)
set -eu
build=${1:-build/release}
shift 2>/dev/null || true
sizes=${*:-1024 3584}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/brevix-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sfx"
head -c 98304 /dev/urandom > "$work/sfx/enrardef.sfx"

# run CMD: wall time and peak RSS of one run, after a sync so that an earlier
# run's dirty pages do not slow it; a replacement finds an older result there.
run() {
  rm -f "$work/out.exe"
  [ "$REPLACE" = 1 ] && cp "$work/sfx/enrardef.sfx" "$work/out.exe"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" sh -c "$1"
  read -r secs rss < "$work/time"
}
min() { awk "BEGIN { print ($1 < $2) ? $1 : $2 }"; }

# compare CONVERT REFERENCE: the two alternate for five rounds, so that a
# busy moment of the machine hits both; the best time of each counts.
compare() {
  a=99999; b=99999
  for _ in 1 2 3 4 5; do
    run "$1"; a=$(min "$secs" "$a"); arss=$rss
    run "$2"; b=$(min "$secs" "$b")
  done
}

echo "| archive | case | brevixc (s) | reference (s) | ratio | brevixc peak RSS (KiB) |"
echo "|---:|---|---:|---:|---:|---:|"
for mib in $sizes; do
  dd if=/dev/urandom of="$work/a.rar" bs=1M count="$mib" status=none
  conv="'$build/stage/brevixc' '$work/a.rar' -o '$work/out.exe' --sfx-dir '$work/sfx'"
  cat_new="cat '$work/sfx/enrardef.sfx' '$work/a.rar' > '$work/out.exe'"
  REPLACE=0 compare "$conv" "$cat_new"
  echo "| $mib MiB | new file (vs cat) | $a | $b | $(awk "BEGIN { printf \"%.2f\", $a / $b }") | $arss |"
  REPLACE=1 compare "$conv" "$cat_new; sync"
  echo "| $mib MiB | replacement (vs cat; sync) | $a | $b | $(awk "BEGIN { printf \"%.2f\", $a / $b }") | $arss |"
  rm -f "$work/a.rar" "$work/out.exe"
done
