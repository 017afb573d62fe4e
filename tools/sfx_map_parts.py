#!/usr/bin/env python3
"""Sums a module's linker map (lld's or GNU ld's) by where the bytes come from.

usage: sfx_map_parts.py MAP
"""
import collections
import glob
import re
import subprocess
import sys

# lld names archive members without their archive: know them by name.
MEMBERS = {}
for pattern, what in (("/usr/lib/gcc/x86_64-w64-mingw32/*/libstdc++.a", "libstdc++"),
                      ("/usr/lib/gcc/x86_64-w64-mingw32/*/libgcc*.a", "libgcc"),
                      ("/usr/x86_64-w64-mingw32/lib/libpthread.a", "winpthreads")):
    for lib in glob.glob(pattern):
        out = subprocess.run(["ar", "t", lib], capture_output=True, text=True).stdout
        for m in out.split():
            MEMBERS.setdefault(m, what)


def lto_part(section):
    """What a section of the object that -flto made out of all our code holds:
    known by the (mangled) name of its function or data."""
    name = section.split("$", 1)[1] if "$" in section else ""
    if name.startswith(("_ZN3rar", "_ZNK3rar", "_ZZN3rar", "_ZTVN3rar", "_ZTIN3rar", "_ZTSN3rar")):
        return "reader (src/rar)"
    if name.startswith(("_ZN3sfx", "_ZNK3sfx", "_ZZN3sfx", "_ZTVN3sfx", "_ZTIN3sfx", "_ZTSN3sfx",
                        "wWinMain")):
        return "module (window, job, output)"
    if name:
        return "library templates instantiated by our code"
    return "constants and data, not attributed (-flto)"


STD = ("_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx")


def part(src, section=""):
    if src.endswith(".lto.obj") or ".lto." in src:
        return lto_part(section)
    ours = part_of_file(src)
    # Templates of the C++ library that our objects instantiate: counted apart,
    # as -flto maps cannot tell whose they are.
    if ours.startswith(("reader", "module")) and "$" in section and \
            section.split("$", 1)[1].startswith(STD):
        return "library templates instantiated by our code"
    return ours


def part_of_file(src):
    if "/" not in src and src.endswith(".cpp.obj"):
        return "reader (src/rar)"
    if "/" not in src and src in MEMBERS:
        return MEMBERS[src]
    if "brevix_sfx_rar" in src:
        return "reader (src/rar)"
    if src.endswith(".res") or ".rc.res" in src:
        return "resources"
    if "/sfx_" in src or "sfx_en.dir" in src or "sfx_it.dir" in src:
        return "module (window, job, output)"
    if "libstdc++" in src or "libsupc++" in src:
        return "libstdc++"
    if "pthread" in src:
        return "winpthreads"
    if "libgcc" in src:
        return "libgcc"
    return "MinGW runtime, import stubs, headers"


def main(path):
    sums = collections.Counter()
    text = open(path, errors="replace").read().split("\n")
    if text and text[0].startswith("Address"):  # lld
        for line in text[1:]:
            m = re.match(r"^([0-9a-f]+) ([0-9a-f]+) +\d+ {9}(\S.*):\((.*)\)$", line)
            if m:
                sums[part(m.group(3), m.group(4))] += int(m.group(2), 16)
    else:  # GNU ld
        pending = None
        for line in text:
            m = re.match(r"^ (\.[\w.$]+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m and (m.group(1) or pending):
                name = m.group(1) or pending
                pending = None
                if not name.startswith(".debug") and int(m.group(2), 16):
                    sums["resources" if name == ".rsrc" else part(m.group(4))] += int(m.group(3), 16)
                continue
            pending = line.strip() if re.match(r"^ \.[\w.$]+$", line) else None
    total = sum(sums.values())
    for k, v in sums.most_common():
        print("| %s | %.1f |" % (k, v / 1024))
    print("| total of the parts | %.1f |" % (total / 1024))


if __name__ == "__main__":
    main(sys.argv[1])
