#!/bin/sh
# The test RAR 5 writer's output, as the sample archive shows it, is read by
# the Debian archivers as by rarx: the same names, the same files and folders.
# Usage: writer_oracles.sh MAKE_SAMPLE RARX BSDTAR UNAR
set -u
make_sample=$1 rarx=$2 bsdtar=$3 unar=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample has non-ASCII names; bsdtar converts names to the locale's charset.
export LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

archive="$work/Brevix sample.rar"
"$make_sample" "$archive" || { echo "FAIL: make_sample"; exit 1; }

mkdir "$work/rarx" "$work/bsdtar" "$work/unar"
"$rarx" x "$archive" "$work/rarx" >/dev/null || fail "rarx cannot extract the sample"
[ -n "$(ls -A "$work/rarx")" ] || fail "rarx extracted nothing"
"$bsdtar" -tf "$archive" >"$work/bsdtar.list" 2>"$work/err" || fail "bsdtar cannot list: $(cat "$work/err")"
"$bsdtar" -xf "$archive" -C "$work/bsdtar" 2>"$work/err" || fail "bsdtar cannot extract: $(cat "$work/err")"
"$unar" -q -D -o "$work/unar" "$archive" >"$work/err" 2>&1 || fail "unar cannot extract: $(cat "$work/err")"

# Every entry rarx extracts (empty folders included) is what the others list and extract.
(cd "$work/rarx" && find . -mindepth 1 | sed 's|^\./||' | sort) >"$work/rarx.names"
sed 's|/$||' "$work/bsdtar.list" | sort >"$work/bsdtar.names"
cmp -s "$work/rarx.names" "$work/bsdtar.names" \
  || fail "bsdtar lists other names: $(diff "$work/rarx.names" "$work/bsdtar.names")"
for oracle in bsdtar unar; do
  diff -r "$work/rarx" "$work/$oracle" >"$work/diff" 2>&1 || fail "$oracle extracts another tree: $(cat "$work/diff")"
done

[ $failures = 0 ] && echo "bsdtar and unar read the writer's sample as rarx does ($(wc -l <"$work/rarx.names") entries)"
exit $failures
