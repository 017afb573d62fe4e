#!/bin/sh
# Extraction time and peak memory of rarx against Debian's bsdtar and unar, one
# row per kind of archive, on the fixtures. Not a test: prints a markdown table.
# The tools take turns in each round (the order rotates), the table shows the
# median wall time and the median peak RSS; every run's output is checked
# against the manifest's SHA-256 of each file, and a tool whose output is
# wrong or missing is marked so (its time does not count in the ratio).
# Usage: bench/rar-bench.sh [RARX] [ROUNDS]
# KINDS=REGEX (grep -E) keeps only the rows whose kind matches.
set -eu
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

# run TOOL ARCHIVE PASSWORD: "ms kib status" of one extraction.
run() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  case $1 in
    # The password through the environment without a process of its own
    # (env would add a start to rarx's time only); run is a subshell.
    rarx) export RARX_PASSWORD="$3"; set -- "$2" "$3" "$rarx" x "$2" "$work/out" ;;
    bsdtar) set -- "$2" "$3" /usr/bin/bsdtar ${3:+--passphrase "$3"} -xf "$2" -C "$work/out" ;;
    unar) set -- "$2" "$3" /usr/bin/unar -q -f -D ${3:+-p "$3"} -o "$work/out" "$2" ;;
  esac
  a=$1; shift 2
  t0=$(date +%s%N)
  if /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 </dev/null; then rc=0; else rc=$?; fi
  t1=$(date +%s%N)
  st=$(check "$work/out" "$exp")
  [ $rc = 0 ] || st="exit $rc, $st"
  echo "$(( (t1 - t0) / 1000000 )) $(tail -n 1 "$work/rss") $st"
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
      echo "$1" >>"$work/$t.ms"; echo "$2" >>"$work/$t.kib"
      shift 2
      [ "$*" = ok ] || echo "$*" >"$work/$t.st"
    done
    r=$((r + 1))
  done
  line="| $kind"; best=""
  for t in rarx bsdtar unar; do
    ms=$(median <"$work/$t.ms"); mib=$(( $(median <"$work/$t.kib") / 1024 )); st=$(cat "$work/$t.st")
    if [ "$st" = ok ]; then
      line="$line | $ms | $mib"
      [ $t = rarx ] && mine=$ms
      if [ $t != rarx ] && { [ -z "$best" ] || [ "$ms" -lt "$best" ]; }; then best=$ms; fi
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
