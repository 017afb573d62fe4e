#!/usr/bin/env python3
"""Writes an .ico whose 32-bit images are stored as PNG instead of BMP.

usage: png_icon.py IN.ico OUT.ico

Windows reads PNG images in icons of any size since Vista; they are a third
of the size here, which counts in the self-extractor modules.
"""
import struct
import sys
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + r for r in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(src, dst):
    data = open(src, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        entry = data[6 + 16 * i: 22 + 16 * i]
        size, offset = struct.unpack_from("<II", entry, 8)
        image = data[offset: offset + size]
        if image[:8] != b"\x89PNG\r\n\x1a\n":
            hsize, width, height2, _, bits = struct.unpack_from("<IiiHH", image, 0)
            if bits != 32:
                sys.exit("%s: image %d has %d bits per pixel, only 32 is converted" % (src, i, bits))
            height = height2 // 2
            stride = width * 4
            rows = []
            for y in range(height - 1, -1, -1):  # BMP rows run bottom-up
                row = image[hsize + y * stride: hsize + (y + 1) * stride]
                rows.append(b"".join(bytes((row[x + 2], row[x + 1], row[x], row[x + 3]))
                                     for x in range(0, stride, 4)))
            image = png(width, height, rows)
        images.append((entry[:8], image))
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    for head, image in images:
        out += head + struct.pack("<II", len(image), offset)
        offset += len(image)
    open(dst, "wb").write(out + b"".join(image for _, image in images))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
