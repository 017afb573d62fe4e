#!/bin/sh
# cpack in a release tree whose Windows tree is not built makes no package
# (its brevixc could convert nothing) and says which file is missing.
# Usage: deb_without_windows_test.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake -S "$src" -B "$work/tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVIX_TESTS=OFF \
  "-DBREVIX_WIN_STAGE=$work/no-windows-tree" >"$work/configure" 2>&1 || { cat "$work/configure"; exit 1; }
(cd "$work/tree" && cpack -G DEB) >"$work/out" 2>&1 && fail "cpack succeeded without the modules"
# CMake wraps its messages: read them as one line.
tr -s ' \n' '  ' <"$work/out" | grep -q "$work/no-windows-tree/sfx/enrardef.sfx is not there" \
  || fail "cpack does not name the missing module: $(cat "$work/out")"
ls "$work/tree"/*.deb >/dev/null 2>&1 && fail "a package was made: $(ls "$work/tree"/*.deb)"
[ $failures = 0 ] && echo "no package without the Windows tree's modules"
exit $failures
