#!/usr/bin/env python3
"""Packs a folder as a zip whose bytes depend only on the files' contents.

make_zip.py FOLDER ZIP [PREFIX]

Entries come in a fixed order (folders before what they hold, names sorted
by their bytes), every one with the same time, SOURCE_DATE_EPOCH (when unset:
the time of the checkout's last commit, else 1980-01-01), and the same
attributes; no owner, access time or other extra field goes in.
"""
import os
import subprocess
import sys
import time
import zipfile


def source_date_epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value:
        return int(value)
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        out = subprocess.run(["git", "-C", here, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 315532800  # 1980-01-01, the first time a zip can hold


def main():
    folder, target = sys.argv[1], sys.argv[2]
    prefix = sys.argv[3] if len(sys.argv) > 3 else ""
    # Zip times are local-time fields without a zone: written as UTC, so that
    # the bytes do not depend on the builder's zone.
    stamp = time.gmtime(max(source_date_epoch(), 315532800))[:6]
    entries = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        rel = os.path.relpath(root, folder)
        base = "" if rel == "." else rel.replace(os.sep, "/") + "/"
        if base:
            entries.append((base, None))
        for name in sorted(files):
            entries.append((base + name, os.path.join(root, name)))
    entries.sort(key=lambda e: e[0].encode("utf-8"))
    if prefix:
        entries = [(prefix + "/", None)] + [(prefix + "/" + n, p) for n, p in entries]
    tmp = target + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        for name, path in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS attributes, as Windows' own zips
            if path is None:
                info.external_attr = 0x10  # folder
                z.writestr(info, b"")
            else:
                info.external_attr = 0x20  # archive bit: an ordinary file
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, target)


if __name__ == "__main__":
    main()
