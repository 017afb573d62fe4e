#!/bin/sh
# The console converter as a script uses it: exit codes, messages, files.
# Usage: brevixc_test.sh BREVIXC [RUNNER]   (RUNNER runs a Windows build, e.g. wine)
set -u
brevixc=$1
runner=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Paths as the program under test spells them.
p() { if [ -n "$runner" ]; then winepath -w "$1" 2>/dev/null; else echo "$1"; fi; }
run() { $runner "$brevixc" "$@" >"$work/out" 2>"$work/err"; echo $? >"$work/rc"; }
rc() { cat "$work/rc"; }

mkdir -p "$work/sfx" "$work/out dir"
printf 'MZ-english-module' >"$work/sfx/enrardef.sfx"
printf 'MZ-italian-module' >"$work/sfx/itrardef.sfx"
printf 'Rar!\032\007\001\000archive-bytes' >"$work/my.archive.part1.rar"

# Default destination: only the last extension is replaced.
run "$(p "$work/my.archive.part1.rar")" --sfx-dir "$(p "$work/sfx")"
[ "$(rc)" = 0 ] || fail "default run exited $(rc): $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "printed on success: $(cat "$work/out")"
cat "$work/sfx/enrardef.sfx" "$work/my.archive.part1.rar" | cmp -s - "$work/my.archive.part1.exe" \
  || fail "default result is not module + archive"

# Italian module, explicit destination, verbose.
run "$(p "$work/my.archive.part1.rar")" -o "$(p "$work/out dir/x.exe")" --lang it --sfx-dir "$(p "$work/sfx")" --verbose
[ "$(rc)" = 0 ] || fail "italian run exited $(rc)"
grep -q "x.exe" "$work/out" || fail "--verbose did not name the result"
cat "$work/sfx/itrardef.sfx" "$work/my.archive.part1.rar" | cmp -s - "$work/out dir/x.exe" \
  || fail "italian result is not module + archive"

# Failures: exit 1, the file named on stderr, an older result untouched.
printf 'older' >"$work/keep.exe"
run "$(p "$work/my.archive.part1.rar")" -o "$(p "$work/keep.exe")" --sfx-dir "$(p "$work/none")"
[ "$(rc)" = 1 ] || fail "missing module exited $(rc)"
grep -q "enrardef.sfx" "$work/err" || fail "missing module not named: $(cat "$work/err")"
[ "$(cat "$work/keep.exe")" = older ] || fail "older result changed"
run "$(p "$work/my.archive.part1.rar")" -o "$(p "$work/my.archive.part1.rar")" --sfx-dir "$(p "$work/sfx")"
[ "$(rc)" = 1 ] || fail "destination = archive exited $(rc)"
grep -q "archive itself" "$work/err" || fail "destination = archive not explained: $(cat "$work/err")"
head -c 4 "$work/my.archive.part1.rar" | grep -q 'Rar!' || fail "the archive was damaged"

# A read-only older result (no write bit for anyone; root too) is refused before any copy.
printf 'older' >"$work/locked.exe"
chmod a-w "$work/locked.exe"
run "$(p "$work/my.archive.part1.rar")" -o "$(p "$work/locked.exe")" --sfx-dir "$(p "$work/sfx")"
[ "$(rc)" = 1 ] || fail "read-only destination exited $(rc)"
grep -qF "Cannot replace the destination \"$(p "$work/locked.exe")\"" "$work/err" \
  || fail "read-only destination not refused by name: $(cat "$work/err")"
grep -qi "denied" "$work/err" || fail "read-only destination without the system's reason: $(cat "$work/err")"
[ "$(cat "$work/locked.exe")" = older ] || fail "read-only destination changed"
[ "$(ls -A "$work" | grep -c '^~\|\.tmp$')" = 0 ] || fail "read-only destination left a temporary: $(ls "$work")"
chmod u+w "$work/locked.exe"
run "$(p "$work/my.archive.part1.rar")" -o "$(p "$work/locked.exe")" --sfx-dir "$(p "$work/sfx")"
[ "$(rc)" = 0 ] || fail "writable again, the destination was not replaced: $(cat "$work/err")"

# A file with no RAR archive within the modules' reach: refused, nothing written.
printf 'just some notes\n' >"$work/notes.txt"
head -c 1048600 /dev/zero >"$work/far.bin"
printf 'Rar!\032\007\001\000archive-bytes' >>"$work/far.bin"
for input in notes.txt far.bin; do
  run "$(p "$work/$input")" -o "$(p "$work/refused.exe")" --sfx-dir "$(p "$work/sfx")"
  [ "$(rc)" = 1 ] || fail "$input exited $(rc), not 1"
  grep -qF "not a RAR archive: $(p "$work/$input")" "$work/err" || fail "$input not refused by name: $(cat "$work/err")"
  [ ! -e "$work/refused.exe" ] || fail "$input was converted"
  [ "$(ls -A "$work" | grep -c '^~\|\.tmp$')" = 0 ] || fail "$input left a temporary: $(ls "$work")"
done
# A signature within reach is an archive, even behind other bytes.
head -c 1048000 /dev/zero >"$work/near.rar"
printf 'Rar!\032\007\001\000archive-bytes' >>"$work/near.rar"
run "$(p "$work/near.rar")" -o "$(p "$work/near.exe")" --sfx-dir "$(p "$work/sfx")"
[ "$(rc)" = 0 ] || fail "an archive 1000 KB in was refused: $(cat "$work/err")"

# What the zip ships beside the converter is never a destination, present or not.
mkdir -p "$work/app"
cp "$brevixc" "$work/app/"
printf 'readme' >"$work/app/README.txt"
printf 'window' >"$work/app/brevix.exe"
for shipped in README.txt brevix.exe; do
  $runner "$work/app/$(basename "$brevixc")" "$(p "$work/my.archive.part1.rar")" -o "$(p "$work/app/$shipped")" \
    --sfx-dir "$(p "$work/sfx")" >"$work/out" 2>"$work/err"
  code=$?
  [ $code = 1 ] || fail "overwriting the shipped $shipped exited $code"
  grep -q "own files" "$work/err" || fail "shipped $shipped not explained: $(cat "$work/err")"
done
[ "$(cat "$work/app/README.txt")" = readme ] && [ "$(cat "$work/app/brevix.exe")" = window ] \
  || fail "a shipped file changed"

# Usage errors: exit 2 with the usage text.
for args in "" "--lang fr a.rar" "--bogus a.rar" "a.rar b.rar" "-o"; do
  # shellcheck disable=SC2086
  run $args
  [ "$(rc)" = 2 ] || fail "'$args' exited $(rc), not 2"
  grep -q "Usage" "$work/err" || fail "'$args' gave no usage text"
done
run --help
[ "$(rc)" = 0 ] && grep -q "Usage" "$work/out" || fail "--help"
run --version
[ "$(rc)" = 0 ] && grep -q "brevixc [0-9]" "$work/out" || fail "--version"

[ $failures = 0 ] && echo "all console converter checks passed"
exit $failures
