#!/bin/sh
# Builds the RAR fuzz targets (and the setup script's) with clang and runs each for a bounded time,
# seeded with the fixtures. Fails on any crash, leak, timeout or sanitizer
# report. Usage: run-fuzzers.sh [--no-build] [SECONDS] [BUILD_DIR]
set -eu
build_it=1
if [ "${1:-}" = "--no-build" ]; then build_it=0; shift; fi
secs=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
build=${2:-$src/build-fuzz}
fixtures=${BREVIX_FIXTURES:-$src/../shared/fixtures/rar}

if [ "$build_it" = 1 ]; then
  san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIX_RAR_FUZZ=ON -DBREVIX_FIXTURES="$fixtures" \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" >/dev/null
  ninja -C "$build" -j2 fuzz_rar_archive fuzz_rar_rar5_decoder fuzz_rar_rar3_decoder fuzz_rar_engine rar_fuzz_seeds \
    fuzz_sfx_setup
fi
bin="$build/tests/rar/fuzz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts" "$work/seed_archive" "$work/c_archive" "$work/c_rar5" "$work/c_rar3" "$work/seed_engine" \
  "$work/c_engine" "$work/seed_setup" "$work/c_setup"
cp "$fixtures"/*.rar "$work/seed_archive/"
# next/ holds some names of the main folder too.
for f in "$fixtures"/next/*.rar; do cp "$f" "$work/seed_archive/next-${f##*/}"; done
# next/ holds the RAR 1.5 streams and the archives with the older ciphers.
for d in "$fixtures" "$fixtures/next"; do
  "$bin/rar_fuzz_seeds" "$d" "$work/seed_rar5" "$work/seed_rar3"
done
# Engine seeds: link chains, hard links, names that fold onto each other.
printf '\001s a\t\303\211/\303\211/../../x\ns \303\251\t.\nf \303\211/f\n' >"$work/seed_engine/fold"
printf '\000f a.txt\nh b\ta.txt\nS l\td\nd d\nf l/x\ns m\t../x\n' >"$work/seed_engine/links"
printf '\002f con.txt\nf a?b\nf d./x\ns x\ty/../..\n' >"$work/seed_engine/windows"
# No symbolic links, and the user's files planted: the replacements must not reach them.
printf '\015f SECRET.TXT\nh h\tsecret.txt\nc c\tSecret.txt\ns l\tsecret.txt\nS j\td\nf A.TXT\ns m\tA.txt\n' \
  >"$work/seed_engine/planted"
printf '\014s l\tlater.txt\nf later.txt\nh h\tl\nc c\td/secret\nS k\td\nf k/x\n' >"$work/seed_engine/planted-order"

# Setup script seeds: a flags byte (see fuzz_setup.cpp), then the comment.
printf '\001Path=Acme\r\nSetup=setup.exe /q\r\nPresetup=prep.exe\r\nDelete=old.txt\r\nSetupCode\r\n' \
  >"$work/seed_setup/installer"
printf '\030\357\273\277Update=U\nSetup=\342\200\256txt.exe\nSetup=sys.exe\nShortcut=D, "a.exe", "", "", "A"\n' \
  >"$work/seed_setup/update"
printf '\042TempMode=Go?,T\nSetup="%%A%%\\s.exe"\nPresetup=%%R%%\\p.exe\nPath=C:x\nLicense=L\n{\nterms\n}\n' \
  >"$work/seed_setup/temp"
printf '\101Text\n{\n<b>x</b> < y &amp; y > z &#x41;<br>\n}\nTitle=T\nSilent=2\nOverwrite=2\nSetup=..\\up.exe\n' \
  >"$work/seed_setup/text"

status=0
run() {
  name=$1; shift
  exe="$bin/$name"
  [ -x "$exe" ] || exe="$build/tests/sfx/$name"
  echo "== $name: $secs s"
  if ! "$exe" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
       -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$@" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    echo "FAILED: $name (artifacts in $artifacts)"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$work/$name.log" | tail -n 2
  fi
}
run fuzz_rar_archive "$work/c_archive" "$work/seed_archive"
run fuzz_rar_rar5_decoder "$work/c_rar5" "$work/seed_rar5"
run fuzz_rar_rar3_decoder "$work/c_rar3" "$work/seed_rar3"
run fuzz_rar_engine "$work/c_engine" "$work/seed_engine"
run fuzz_sfx_setup "$work/c_setup" "$work/seed_setup"
exit $status
