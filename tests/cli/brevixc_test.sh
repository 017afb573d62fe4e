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
