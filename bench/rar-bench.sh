#!/bin/bash
# Extraction and test time and peak memory of rarx against Debian's bsdtar and
# unar and 7-Zip's 7zz, one row per kind of archive and mode, on the fixtures.
# Not a test: prints a markdown table.
# The tools take turns in each round (the order rotates); the table shows the
# median wall time and CPU time (user + system, perf's task-clock) of the
# tool's own process (perf counts the process it starts, not itself) and its
# peak RSS (one more run under /usr/bin/time). Every extraction's output is
# checked against the manifest's SHA-256 of each file, and a tool whose
# output is wrong or missing is marked so (its time does not count in the
# ratio); a test run counts when it exits 0 and the same tool's extractions
# of that archive were right.
# Usage: bench/rar-bench.sh [RARX] [ROUNDS]
# KINDS=REGEX (grep -E) keeps only the rows whose kind matches; MODES="x t"
# (the default) picks extraction, test or both.
# A peer that is not installed is left out: 7zz is taken from PATH, else from
# ../shared/peers/7zz beside the checkout.
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
rarx=${1:-$here/../build/release/src/rar/rarx}
rounds=${2:-7}
modes=${MODES:-x t}
fixtures=${BREVIX_FIXTURES:-$here/../../shared/fixtures/rar}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sevenz=$(command -v 7zz || true)
[ -n "$sevenz" ] || [ ! -x "$here/../../shared/peers/7zz" ] || sevenz=$(cd "$here/../../shared/peers" && pwd)/7zz
peers=""
[ -x /usr/bin/bsdtar ] && peers="$peers bsdtar"
[ -x /usr/bin/unar ] && [ -x /usr/bin/lsar ] && peers="$peers unar"
[ -n "$sevenz" ] && peers="$peers 7zz"
tools="rarx$peers"

# perf counts the tool's CPU time to the nanosecond; without it (not
# installed, or perf_event_paranoid), GNU time's hundredths of a second.
perf=1
perf stat -x, -e task-clock,duration_time -o "$work/probe" true 2>/dev/null || perf=""

# kind|fixture (first volume, relative to the fixtures)|password
kinds='RAR 5 LZ, 32 MiB dictionary|junrar_rar5unpack_m3-plain-32m.rar|
RAR 5 with filters (E8E9)|junrar_rar5-e8e9.rar|
RAR 5 solid|test_read_format_rar5_solid.rar|
RAR 5 volumes (8)|test_read_format_rar5_multiarchive.part01.rar|
RAR 5 AES, encrypted headers|junrar_rar5unpack_m3-enc-hp.rar|junrar
RAR 5 ordinary data (18 files)|ordinary/Rar.issue1050.rar|
RAR 4 LZ, many blocks|test_read_format_rar_multi_lzss_blocks.rar|
RAR 4 PPMd and LZ, 241 MB|test_read_format_rar_ppmd_lzss_conversion.rar|
RAR 4, several PPMd files|test_read_format_rar_compress_best.rar|
RAR 4 VM filters|test_read_format_rar_filter.rar|
RAR 4 ordinary data (audio filter)|ordinary/Rar.Audio_program.rar|
RAR 4 volumes (6)|test_rar_multivolume_multiple_files.part1.rar|
RAR 2.0|junrar_BoatModernEnglish-regular-unpack20.rar|
RAR 1.5|next/sharpcompress_Rar15.rar|'

# The manifest row's "NAME=sha256;..." for a fixture (first volume's name).
expected() {
  base=$(basename "$1")
  for m in "$fixtures/MANIFEST.tsv" "$fixtures/next/MANIFEST.tsv" "$fixtures/ordinary/MANIFEST.tsv"; do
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

# command MODE TOOL ARCHIVE PASSWORD: sets the tool's command line in cmd.
command() {
  case $1.$2 in
    # The password through the environment without a process of its own
    # (env would add a start to rarx's time only); run is a subshell.
    x.rarx) export RARX_PASSWORD="$4"; cmd=("$rarx" x "$3" "$work/out") ;;
    t.rarx) export RARX_PASSWORD="$4"; cmd=("$rarx" t "$3") ;;
    x.bsdtar) cmd=(/usr/bin/bsdtar ${4:+--passphrase "$4"} -xf "$3" -C "$work/out") ;;
    t.bsdtar) cmd=(/usr/bin/bsdtar ${4:+--passphrase "$4"} -xOf "$3") ;;
    x.unar) cmd=(/usr/bin/unar -q -f -D ${4:+-p "$4"} -o "$work/out" "$3") ;;
    t.unar) cmd=(/usr/bin/lsar -t ${4:+-p "$4"} "$3") ;;
    x.7zz) cmd=("$sevenz" x -y ${4:+-p"$4"} -o"$work/out" "$3") ;;
    t.7zz) cmd=("$sevenz" t ${4:+-p"$4"} "$3") ;;
  esac
}

# run MODE TOOL ARCHIVE PASSWORD: "wall-ms cpu-ms status" of one run.
run() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  command "$@"
  if [ -n "$perf" ]; then
    if perf stat -x, -e task-clock,duration_time -o "$work/perf" "${cmd[@]}" >/dev/null 2>&1 </dev/null; then
      rc=0
    else rc=$?; fi
    wall=$(awk -F, '$3 == "duration_time" { printf "%.1f", $1 / 1e6 }' "$work/perf")
    cpu=$(awk -F, '$3 == "task-clock" { printf "%.1f", $1 }' "$work/perf")
  else
    if /usr/bin/time -f '%e %U %S' -o "$work/time" "${cmd[@]}" >/dev/null 2>&1 </dev/null; then
      rc=0
    else rc=$?; fi
    set -- "$@" $(tail -n 1 "$work/time")
    wall=$(awk -v e="$5" 'BEGIN { printf "%.1f", e * 1000 }')
    cpu=$(awk -v u="$6" -v s="$7" 'BEGIN { printf "%.1f", (u + s) * 1000 }')
  fi
  if [ "$1" = x ]; then st=$(check "$work/out" "$exp"); else st=ok; fi
  [ $rc = 0 ] || st="exit $rc, $st"
  [ $rc = 0 ] || [ "$1" = x ] || st="exit $rc"
  echo "$wall $cpu $st"
}

# peak MODE TOOL ARCHIVE PASSWORD: peak RSS in KiB of one run.
peak() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  command "$@"
  /usr/bin/time -f %M -o "$work/rss" "${cmd[@]}" >/dev/null 2>&1 </dev/null || true
  tail -n 1 "$work/rss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

version() {
  case $1 in
    rarx) echo rarx ;;
    bsdtar) /usr/bin/bsdtar --version | awk '{ print $1, $2 }' ;;
    unar) echo "unar $(/usr/bin/unar --version | tr -d v)" ;;
    7zz) "$sevenz" 2>/dev/null | awk 'NF { print "7zz", $3; exit }' ;;
  esac
}

echo "Started $(date -u '+%Y-%m-%d %H:%M:%S') UTC, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds;" \
  "times in ms, wall / CPU (user + system, $([ -n "$perf" ] && echo "perf task-clock" || echo "GNU time"))."
echo
head="| kind | mode"; rule="|---|---"
for t in $tools; do head="$head | $(version $t) | MiB"; rule="$rule|---|---"; done
echo "$head | rarx / best correct peer, CPU (wall) |"
echo "$rule|---|"
echo "$kinds" | grep -E -- "${KINDS:-.}" | while IFS='|' read -r kind fx pw; do
  a="$fixtures/$fx"
  exp=$(expected "$a")
  for m in $modes; do
    for t in $tools; do
      : >"$work/$m.$t.wall"; : >"$work/$m.$t.cpu"; : >"$work/$m.$t.kib"; echo ok >"$work/$m.$t.st"
    done
  done
  n=$(echo $tools | wc -w)
  r=0
  while [ $r -lt "$rounds" ]; do
    # Each tool starts a round in turn.
    order=$(echo $tools | tr ' ' '\n' | awk -v k=$((r % n)) -v n="$n" '{ t[NR - 1] = $0 } END { for (i = 0; i < n; i++) print t[(i + k) % n] }')
    for t in $order; do
      for m in $modes; do
        set -- $(run "$m" "$t" "$a" "$pw")
        echo "$1" >>"$work/$m.$t.wall"
        echo "$2" >>"$work/$m.$t.cpu"
        shift 2
        [ "$*" = ok ] || echo "$*" >"$work/$m.$t.st"
      done
    done
    r=$((r + 1))
  done
  for m in $modes; do
    for t in $tools; do peak "$m" "$t" "$a" "$pw" >"$work/$m.$t.kib"; done
  done
  for m in $modes; do
    line="| $kind | $m"; best=""; bestWall=""; mine=""
    for t in $tools; do
      wall=$(median <"$work/$m.$t.wall"); cpu=$(median <"$work/$m.$t.cpu")
      mib=$(( $(median <"$work/$m.$t.kib") / 1024 )); st=$(cat "$work/$m.$t.st")
      # A test counts only for a tool whose extractions of the archive were right.
      if [ "$m" = t ] && [ -f "$work/x.$t.st" ] && [ "$(cat "$work/x.$t.st")" != ok ] && [ "$st" = ok ]; then
        st="extraction wrong"
      fi
      if [ "$st" = ok ]; then
        line="$line | $wall / $cpu | $mib"
        if [ $t = rarx ]; then
          mine=$cpu; mineWall=$wall
        else
          if [ -z "$best" ] || less "$cpu" "$best"; then best=$cpu; fi
          if [ -z "$bestWall" ] || less "$wall" "$bestWall"; then bestWall=$wall; fi
        fi
      else
        line="$line | $wall / $cpu ($st) | $mib"
      fi
    done
    if [ -n "$best" ] && [ -n "$mine" ]; then
      ratio=$(awk -v a="$mine" -v b="$best" -v c="$mineWall" -v d="$bestWall" \
        'BEGIN { printf "%.2f (%.2f)", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }')
    else
      ratio="no correct peer"
      [ -n "$mine" ] || ratio="rarx failed"
    fi
    echo "$line | $ratio |"
  done
done
echo
echo "Ended $(date -u '+%H:%M:%S') UTC, load average $(cut -d' ' -f1-3 /proc/loadavg)."
