#!/bin/sh
# A bcrypt.dll left beside a self-extractor or rarx (as in a Downloads folder)
# is not loaded by them, also when they decrypt and so do use bcrypt.dll.
# Usage: planted_dll_test.sh RUNNER BREVIXC SFX_DIR RARX PLANTED_DLL CONTROL_EXE FIXTURES
set -u
runner=$1 brevixc=$2 sfxdir=$3 rarx=$4 planted=$5 control=$6 fixtures=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
w() { winepath -w "$1" 2>/dev/null; }
# Wine prefers its own DLLs; Windows takes a DLL from the program's folder
# first. Make Wine do as Windows does for bcrypt.dll.
WINEDLLOVERRIDES="mscoree,mshtml=;bcrypt=n,b"
export WINEDLLOVERRIDES

# folder: a fresh folder holding the planted DLL.
plant() { mkdir -p "$work/$1" && cp "$planted" "$work/$1/bcrypt.dll"; }
loaded() { [ -e "$work/$1/bcrypt.dll.loaded" ]; }

# The control: a program importing bcrypt.dll loads the planted one, so the
# checks below can see planting when it happens.
plant control
cp "$control" "$work/control/"
$runner "$work/control/$(basename "$control")" >/dev/null 2>&1
loaded control || fail "the planted DLL was not loaded even by a program that imports bcrypt.dll"

# Encrypted headers and data: the key derivation and AES go through bcrypt.dll.
archive="$fixtures/junrar_rar5unpack_m3-enc-hp.rar"
want=ae9df0480568cad2c176c7a0cb228a0676ce927a3fbc7df80ae324edc7bf24b0
for lang in en it; do
  plant "sfx-$lang"
  $runner "$brevixc" "$(w "$archive")" -o "$(w "$work/sfx-$lang/setup.exe")" --lang $lang \
    --sfx-dir "$(w "$sfxdir")" >/dev/null 2>&1 || fail "$lang: brevixc failed"
  SFX_PASSWORD=junrar $runner "$work/sfx-$lang/setup.exe" -s "-d$(w "$work/out-$lang")" >"$work/log" 2>&1
  rc=$?
  [ $rc = 0 ] || fail "$lang: the self-extractor exited $rc: $(cat "$work/log")"
  [ "$(sha256sum "$work/out-$lang/med.bin" 2>/dev/null | cut -d' ' -f1)" = $want ] \
    || fail "$lang: med.bin not extracted right"
  ! loaded "sfx-$lang" || fail "$lang: the self-extractor loaded the bcrypt.dll beside it"
done

plant rarx
cp "$rarx" "$work/rarx/"
RARX_PASSWORD=junrar $runner "$work/rarx/$(basename "$rarx")" t "$(w "$archive")" >"$work/log" 2>&1
rc=$?
[ $rc = 0 ] || fail "rarx t exited $rc: $(cat "$work/log")"
! loaded rarx || fail "rarx loaded the bcrypt.dll beside it"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures > 0 ? 1 : 0)) failed"
[ $failures = 0 ]
