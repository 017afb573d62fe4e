#!/bin/bash
# Extraction time and peak memory of rarx against Debian's bsdtar and unar, one
# row per kind of archive, on the fixtures. Not a test: prints a markdown table.
# The tools take turns in each round (the order rotates), the table shows the
# median wall time of the tool's own process (timed by the shell around it,
# so the harness's processes do not count) and its peak RSS (one more run
# under /usr/bin/time); every run's output is checked
# against the manifest's SHA-256 of each file, and a tool whose output is
# wrong or missing is marked so (its time does not count in the ratio).
# Usage: bench/rar-bench.sh [RARX] [ROUNDS]
# KINDS=REGEX (grep -E) keeps only the rows whose kind matches.
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
rarx=${1:-$here/../build/release/src/rar/rarx}
rounds=${2:-7}
fixtures=${BREVIX_FIXTURES:-$here/../../shared/fixtures/rar}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# kind|fixture (first volume, relative to the fixtures)|password
kinds='RAR 5 LZ, 32 MiB dictionary|junrar_rar5unpack_m3-plain-32m.rar|
RAR 5 with filters (E8E9)|junrar_rar5-e8e9.rar|
RAR 5 solid|test_read_format_rar5_solid.rar|
RAR 5 volumes (8)|test_read_format_rar5_multiarchive.part01.rar|
RAR 5 AES, encrypted headers|junrar_rar5unpack_m3-enc-hp.rar|junrar
RAR 4 LZ, many blocks|test_read_format_rar_multi_lzss_blocks.rar|
RAR 4 PPMd and LZ, 241 MB|test_read_format_rar_ppmd_lzss_conversion.rar|
RAR 4, several PPMd files|test_read_format_rar_compress_best.rar|
RAR 4 VM filters|test_read_format_rar_filter.rar|
RAR 4 volumes (6)|test_rar_multivolume_multiple_files.part1.rar|
RAR 2.0|junrar_BoatModernEnglish-regular-unpack20.rar|
RAR 1.5|next/sharpcompress_Rar15.rar|'

# The manifest row's "NAME=sha256;..." for a fixture (first volume's name).
expected() {
  base=$(basename "$1")
  for m in "$fixtures/MANIFEST.tsv" "$fixtures/next/MANIFEST.tsv"; do
    awk -F'\t' -v f="$base" '{ split($1, v, ";"); if (v[1] == f) print $NF }' "$m"
  done | head -n 1
}

# check OUTDIR EXPECTED: ok when every listed file has its checksum.
check() {
  echo "$2" | tr ';' '\n' | while IFS= read -r pair; do
    [ -n "$pair" ] || continue
    name=${pair%%=*}; sum=${pair#*=}
    case $sum in
      symlink:*) got=symlink:$(readlink "$1/$name" 2>/dev/null || true) ;;
      *) got=$(sha256sum "$1/$name" 2>/dev/null | cut -d' ' -f1) ;;
    esac
    [ "$got" = "$sum" ] || { echo bad; break; }
  done | grep -q bad && echo wrong || echo ok
}

# command TOOL ARCHIVE PASSWORD: sets the tool's command line in cmd.
command() {
  case $1 in
    # The password through the environment without a process of its own
    # (env would add a start to rarx's time only); run is a subshell.
    rarx) export RARX_PASSWORD="$3"; cmd=("$rarx" x "$2" "$work/out") ;;
    bsdtar) cmd=(/usr/bin/bsdtar ${3:+--passphrase "$3"} -xf "$2" -C "$work/out") ;;
    unar) cmd=(/usr/bin/unar -q -f -D ${3:+-p "$3"} -o "$work/out" "$2") ;;
  esac
}

# run TOOL ARCHIVE PASSWORD: "ms status" of one extraction.
run() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  command "$@"
  t0=${EPOCHREALTIME/[.,]/}
  if "${cmd[@]}" >/dev/null 2>&1 </dev/null; then rc=0; else rc=$?; fi
  t1=${EPOCHREALTIME/[.,]/}
  st=$(check "$work/out" "$exp")
  [ $rc = 0 ] || st="exit $rc, $st"
  echo "$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.1f", d / 1000 }') $st"
}

# peak TOOL ARCHIVE PASSWORD: peak RSS in KiB of one extraction.
peak() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  command "$@"
  /usr/bin/time -f %M -o "$work/rss" "${cmd[@]}" >/dev/null 2>&1 </dev/null || true
  tail -n 1 "$work/rss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| kind | rarx ms | MiB | bsdtar 3.6.2 ms | MiB | unar 1.10.1 ms | MiB | rarx / best correct peer |"
echo "|---|---|---|---|---|---|---|---|"
echo "$kinds" | grep -E -- "${KINDS:-.}" | while IFS='|' read -r kind fx pw; do
  a="$fixtures/$fx"
  exp=$(expected "$a")
  for t in rarx bsdtar unar; do : >"$work/$t.ms"; : >"$work/$t.kib"; echo ok >"$work/$t.st"; done
  r=0
  while [ $r -lt "$rounds" ]; do
    case $((r % 3)) in
      0) order="rarx bsdtar unar" ;; 1) order="bsdtar unar rarx" ;; *) order="unar rarx bsdtar" ;;
    esac
    for t in $order; do
      set -- $(run $t "$a" "$pw")
      echo "$1" >>"$work/$t.ms"
      shift
      [ "$*" = ok ] || echo "$*" >"$work/$t.st"
    done
    r=$((r + 1))
  done
  for t in rarx bsdtar unar; do peak $t "$a" "$pw" >"$work/$t.kib"; done
  line="| $kind"; best=""
  for t in rarx bsdtar unar; do
    ms=$(median <"$work/$t.ms"); mib=$(( $(median <"$work/$t.kib") / 1024 )); st=$(cat "$work/$t.st")
    if [ "$st" = ok ]; then
      line="$line | $ms | $mib"
      [ $t = rarx ] && mine=$ms
      if [ $t != rarx ] && { [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; }; then best=$ms; fi
    else
      line="$line | $ms ($st) | $mib"
      [ $t = rarx ] && mine=""
    fi
  done
  if [ -n "$best" ] && [ -n "$mine" ]; then
    ratio=$(awk -v a="$mine" -v b="$best" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  else
    ratio="no correct peer"
    [ -n "$mine" ] || ratio="rarx failed"
  fi
  echo "$line | $ratio |"
done
