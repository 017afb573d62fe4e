#!/bin/sh
# A publisher signs the self-extractor after conversion: Authenticode with
# osslsigncode and a certificate made here with openssl. The signature
# verifies, and the signed program still finds its archive and extracts every
# file of it (the signature is appended after the archive). A RAR 2.0 archive
# has no end block: the certificate table, after the zeros that align it,
# follows its last file directly, and the archive ends where the table begins.
# Usage: signed_sfx_test.sh RUNNER BREVIXC SFX_DIR FIXTURES
set -u
runner=$1 brevixc=$2 sfxdir=$3 fixtures=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
w() { winepath -w "$1" 2>/dev/null; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Brevix Test Publisher" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 \
  || { echo "FAIL: openssl cannot make a certificate"; exit 1; }

# fixture, module language: a RAR 5 and a RAR 4 archive, each with several
# files, and a RAR 2.0 one without an end block.
for c in test_read_format_rar5_win32.rar:en sharpcompress_Rar.rar:it junrar_BoatModernEnglish-regular-unpack20.rar:en; do
  fixture=${c%%:*} lang=${c##*:}
  dir="$work/$fixture"
  mkdir -p "$dir"
  $runner "$brevixc" "$(w "$fixtures/$fixture")" -o "$(w "$dir/setup.exe")" --lang $lang \
    --sfx-dir "$(w "$sfxdir")" >/dev/null 2>&1 || { fail "$fixture: brevixc failed"; continue; }
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n "Brevix test" \
    -in "$dir/setup.exe" -out "$dir/signed.exe" >"$dir/log" 2>&1 || { fail "$fixture: signing: $(cat "$dir/log")"; continue; }
  osslsigncode verify -CAfile "$work/cert.pem" -in "$dir/signed.exe" >"$dir/log" 2>&1 \
    || fail "$fixture: the signature does not verify: $(tail -5 "$dir/log")"
  # The signature really is there: the same file with a certificate table added.
  size=$(stat -c %s "$dir/setup.exe")
  [ "$(stat -c %s "$dir/signed.exe")" -gt $((size + 512)) ] || fail "$fixture: nothing was appended"
  osslsigncode verify -CAfile "$work/cert.pem" -in "$dir/setup.exe" >/dev/null 2>&1 \
    && fail "$fixture: the unsigned file verifies too: the check cannot fail"

  $runner "$dir/signed.exe" -s "-d$(w "$dir/out")" >"$dir/log" 2>&1
  rc=$?
  [ $rc = 0 ] || fail "$fixture: the signed self-extractor exited $rc: $(cat "$dir/log")"
  n=0
  for pair in $(awk -F'\t' -v f="$fixture" '$1 == f { print $7 }' "$fixtures/MANIFEST.tsv" | tr ';' ' '); do
    name=${pair%%=*} want=${pair#*=}
    case $want in symlink:*) continue ;; esac
    got=$(sha256sum "$dir/out/$name" 2>/dev/null | cut -d' ' -f1)
    [ "$got" = "$want" ] || fail "$fixture: $name not extracted right"
    n=$((n + 1))
  done
  [ $n -ge 2 ] || fail "$fixture: MANIFEST.tsv lists $n files"
done

echo "$((failures == 0 ? 1 : 0)) passed, $((failures > 0 ? 1 : 0)) failed"
[ $failures = 0 ]
