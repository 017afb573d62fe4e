#!/usr/bin/env python3
"""Checks what Windows programs load before their own code runs.

Every DLL named in a program's import or delay-import table must be one that
Windows never looks for in the program's folder: a KnownDLL, an API set, or
comctl32 when the program's manifest asks for version 6 (resolved through
side-by-side). Anything else could be replaced by a file lying next to the
program. Also checks that the headers name the oldest Windows we support.

usage: pe_imports.py [--os MAJOR.MINOR] FILE...
"""
import struct
import sys

# KnownDLLs of every Windows from 7 to 11 (HKLM\\SYSTEM\\CurrentControlSet\\
# Control\\Session Manager\\KnownDLLs), and ntdll, which is always mapped.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll",
    "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll",
    "sechost.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}
SIDE_BY_SIDE = {"comctl32.dll": b"Microsoft.Windows.Common-Controls"}


class Pe:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, = struct.unpack_from("<H", d, pe + 6)
        opt_size, = struct.unpack_from("<H", d, pe + 20)
        opt = pe + 24
        magic, = struct.unpack_from("<H", d, opt)
        self.pe32plus = magic == 0x20B
        self.os_version = struct.unpack_from("<HH", d, opt + 40)
        self.subsystem_version = struct.unpack_from("<HH", d, opt + 48)
        dirs = opt + (112 if self.pe32plus else 96)
        count, = struct.unpack_from("<I", d, dirs - 4)
        self.dirs = [struct.unpack_from("<II", d, dirs + 8 * i) for i in range(count)]
        self.sections = []
        at = opt + opt_size
        for i in range(sections):
            vsize, va, rsize, rptr = struct.unpack_from("<IIII", d, at + 40 * i + 8)
            self.sections.append((va, max(vsize, rsize), rptr, rsize))

    def offset(self, rva):
        for va, size, rptr, rsize in self.sections:
            if va <= rva < va + size and rva - va < rsize:
                return rptr + rva - va
        raise ValueError("RVA %#x outside the file" % rva)

    def cstr(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def names(self, table_rva):
        """Function names (or #ordinals) of an import name table."""
        out = []
        if not table_rva:
            return out
        at = self.offset(table_rva)
        size, mask = (8, 1 << 63) if self.pe32plus else (4, 1 << 31)
        fmt = "<Q" if self.pe32plus else "<I"
        while True:
            v, = struct.unpack_from(fmt, self.data, at)
            if v == 0:
                return out
            out.append("#%d" % (v & 0xFFFF) if v & mask else self.cstr((v & 0x7FFFFFFF) + 2))
            at += size

    def imports(self):
        """(dll, delayed, [functions]) for every entry of both tables."""
        out = []
        rva = self.dirs[1][0] if len(self.dirs) > 1 else 0
        if rva:
            at = self.offset(rva)
            while True:
                lookup, _, _, name, iat = struct.unpack_from("<IIIII", self.data, at)
                if name == 0:
                    break
                out.append((self.cstr(name), False, self.names(lookup or iat)))
                at += 20
        rva = self.dirs[13][0] if len(self.dirs) > 13 else 0
        if rva:
            at = self.offset(rva)
            while True:
                attrs, name, _, _, lookup = struct.unpack_from("<IIIII", self.data, at)
                if name == 0:
                    break
                if not attrs & 1:
                    raise ValueError("delay-import table with addresses instead of RVAs")
                out.append((self.cstr(name), True, self.names(lookup)))
                at += 32
        return out


def problems(path, want_os):
    found = []
    pe = Pe(path)
    for dll, delayed, funcs in pe.imports():
        low = dll.lower()
        kind = "delay-imports" if delayed else "imports"
        if low in KNOWN_DLLS or low.startswith(("api-ms-win-", "ext-ms-win-")):
            continue
        marker = SIDE_BY_SIDE.get(low)
        if marker and marker in pe.data:
            continue
        found.append("%s %s %s (%s), which would be looked for in the program's folder"
                     % (path, kind, dll, ", ".join(funcs[:5])))
    if want_os:
        for what, got in (("subsystem", pe.subsystem_version), ("operating system", pe.os_version)):
            if got != want_os:
                found.append("%s: %s version %d.%d, not %d.%d" % ((path, what) + got + want_os))
    return found


def main(argv):
    want_os = None
    if len(argv) > 2 and argv[1] == "--os":
        want_os = tuple(int(x) for x in argv[2].split("."))
        argv = argv[2:]
    files = argv[1:]
    if not files:
        print(__doc__)
        return 2
    bad = []
    for f in files:
        bad += problems(f, want_os)
        if not bad:
            print("%s: %s" % (f, ", ".join(sorted({d for d, _, _ in Pe(f).imports()}))))
    for b in bad:
        print(b, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
