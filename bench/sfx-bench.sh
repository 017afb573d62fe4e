#!/bin/sh
# The self-extractor modules under Wine: extraction time against the native
# rarx on the same archives, and start-up time of a 1 GiB SFX against a small
# one (finding the archive must not depend on its size). Not a test: prints
# markdown tables.
# Usage: bench/sfx-bench.sh [WINDOWS_BUILD] [NATIVE_RARX] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/win}" && pwd)
rarx=${2:-$here/../build/release/src/rar/rarx}
runs=${3:-3}
fixtures=${BREVIX_FIXTURES:-$here/../../shared/fixtures/rar}
module="$build/stage/sfx/enrardef.sfx"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

BREVIX_BUILD=$build
. "$here/../scripts/wine-env"

# best COMMAND...: the best wall time in seconds over $runs runs, each into a fresh folder.
best() {
  b=""
  i=0
  while [ $i -lt "$runs" ]; do
    rm -rf "$work/out"; mkdir -p "$work/out"
    /usr/bin/time -f "%e" -o "$work/t" "$@" >"$work/log" 2>&1 || { echo "failed: $*" >&2; cat "$work/log" >&2; }
    t=$(cat "$work/t")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}

echo "Extraction (best of $runs; the SFX time includes starting Wine's process)"
echo
echo "| archive | unpacked | SFX under Wine (s) | native rarx (s) |"
echo "|---|---:|---:|---:|"
for f in junrar_rar5unpack_m3-plain-32m.rar test_read_format_rar_ppmd_lzss_conversion.rar sharpcompress_Rar.rar; do
  cat "$module" "$fixtures/$f" > "$work/x.exe"
  sfx=$(best wine "$work/x.exe" -s -o+ "-d$work/out")
  native=$(best "$rarx" x "$fixtures/$f" "$work/out")
  size=$(du -sh "$work/out" | cut -f1)
  echo "| $f | $size | $sfx | $native |"
done

# A RAR 5 archive holding one stored entry of the given size (zeros), written
# from the format's description: signature, main header, file header, data,
# end-of-archive header, each header with its CRC32.
make_stored_rar5() {
  python3 - "$1" "$2" <<'EOF'
import sys, zlib, struct
out, size = sys.argv[1], int(sys.argv[2])
def vint(n):
    b = bytearray()
    while True:
        b.append((n & 0x7f) | (0x80 if n > 0x7f else 0))
        n >>= 7
        if not n:
            return bytes(b)
def header(body):
    raw = vint(len(body)) + body
    return struct.pack('<I', zlib.crc32(raw)) + raw
block = bytes(1 << 20)
crc = 0
for _ in range(size >> 20):
    crc = zlib.crc32(block, crc)
name = b'big.bin'
# type 2 (file), flags: data area; file flags: CRC32 present; unpacked size;
# attributes; CRC32; compression info 0 (stored); host 0; name.
file_body = (vint(2) + vint(2) + vint(size) + vint(4) + vint(size) + vint(0x20) +
             struct.pack('<I', crc) + vint(0) + vint(0) + vint(len(name)) + name)
with open(out, 'wb') as f:
    f.write(b'Rar!\x1a\x07\x01\x00')
    f.write(header(vint(1) + vint(0) + vint(0)))
    f.write(header(file_body))
    for _ in range(size >> 20):
        f.write(block)
    f.write(header(vint(5) + vint(0) + vint(0)))
EOF
}

echo
echo "Start-up: the SFX run silently with -o- into a folder that already holds"
echo "its file, so that it finds and reads the archive but writes nothing."
echo
echo "| SFX size | wall s (best of $runs) |"
echo "|---:|---:|"
for mib in 1 1024; do
  make_stored_rar5 "$work/a.rar" $((mib << 20))
  cat "$module" "$work/a.rar" > "$work/s.exe"
  rm -f "$work/a.rar"
  mkdir -p "$work/keep"
  wine "$work/s.exe" -s "-d$work/keep" >/dev/null 2>&1 || true
  b=""
  i=0
  while [ $i -lt "$runs" ]; do
    /usr/bin/time -f "%e" -o "$work/t" wine "$work/s.exe" -s -o- "-d$work/keep" >/dev/null 2>&1 || true
    t=$(cat "$work/t")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "| $(du -h "$work/s.exe" | cut -f1) | $b |"
  rm -rf "$work/s.exe" "$work/keep"
done
