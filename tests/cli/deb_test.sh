#!/bin/sh
# The Debian package as a pipeline installs it: its control data, its files in
# their places, and brevixc from a scratch root converting the sample archive
# with the modules the package holds.
# Usage: deb_test.sh PACKAGE.deb SAMPLE.rar
set -u
deb=$1 sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -f "$deb" ] || { echo "FAIL: no package $deb (scripts/build makes it)"; exit 1; }

dpkg-deb --info "$deb" >"$work/info" 2>"$work/err" || fail "dpkg-deb --info: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "dpkg-deb --info warns: $(cat "$work/err")"
for field in "Package: brevix" "Architecture: amd64" "Version: " "Maintainer: " "Description: " "Depends: "; do
  grep -q "^ $field" "$work/info" || fail "no \"$field\" in the control data"
done
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/brevixc /usr/bin/rarx /usr/share/brevix/sfx/enrardef.sfx /usr/share/brevix/sfx/itrardef.sfx \
  /usr/share/brevix/lang/en_shell.lng /usr/share/brevix/lang/it_shell.lng /usr/share/doc/brevix/copyright \
  /usr/share/doc/brevix/changelog.gz /usr/share/man/man1/brevixc.1.gz /usr/share/man/man1/rarx.1.gz; do
  grep -qx "$f" "$work/contents" || fail "$f is not in the package"
done

dpkg -x "$deb" "$work/root" || fail "dpkg -x"
root=$work/root
cp "$sample" "$work/sample.rar"
# No --sfx-dir: brevixc finds the package's modules itself.
"$root/usr/bin/brevixc" "$work/sample.rar" -o "$work/sample.exe" 2>"$work/err" \
  || fail "brevixc from the package: $(cat "$work/err")"
cat "$root/usr/share/brevix/sfx/enrardef.sfx" "$work/sample.rar" | cmp -s - "$work/sample.exe" \
  || fail "the result is not the package's module + the archive"
"$root/usr/bin/brevixc" "$work/sample.rar" -o "$work/sample-it.exe" --lang it 2>"$work/err" \
  || fail "brevixc --lang it from the package: $(cat "$work/err")"
cat "$root/usr/share/brevix/sfx/itrardef.sfx" "$work/sample.rar" | cmp -s - "$work/sample-it.exe" \
  || fail "the Italian result is not the package's Italian module + the archive"
"$root/usr/bin/rarx" t "$work/sample.exe" >"$work/out" 2>&1 || fail "rarx from the package cannot test the result: $(cat "$work/out")"

# Every long option a program's help names is in its manual page.
for prog in brevixc rarx; do
  "$root/usr/bin/$prog" --help >"$work/help" 2>&1
  gzip -dc "$root/usr/share/man/man1/$prog.1.gz" | sed 's/\\-/-/g' >"$work/$prog.1"
  for option in $(grep -o -- '--[a-z][a-z-]*' "$work/help" | sort -u); do
    grep -q -- "$option" "$work/$prog.1" || fail "$prog --help names $option, its manual page does not"
  done
done

# Debian's own checks: no error and no warning (scripts/deps installs lintian).
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
  cat "$work/lintian"
else
  fail "lintian is not installed (scripts/deps installs it)"
fi
[ $failures = 0 ] && echo "the package installs and converts ($(stat -c %s "$deb") bytes)"
exit $failures
