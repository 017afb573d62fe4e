#!/usr/bin/env python3
"""Draws the program's icon and button glyphs as small BMP/ICO files.

Run it to regenerate src/app/res/*; the results are committed so that the
build needs no image tools. Glyph strips are 32x16: the normal image, then
the disabled one. Magenta is the transparent colour.
"""
import struct
import sys
from pathlib import Path

KEY = (255, 0, 255)


def canvas(w, h, fill=KEY):
    return [[fill for _ in range(w)] for _ in range(h)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c


def frame(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        img[y0][x] = c
        img[y1][x] = c
    for y in range(y0, y1 + 1):
        img[y][x0] = c
        img[y][x1] = c


def line(img, x0, y0, x1, y1, c, width=1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        for dx in range(width):
            for dy in range(width):
                if 0 <= y + dy < len(img) and 0 <= x + dx < len(img[0]):
                    img[y + dy][x + dx] = c


def folder(img, open_arrow=False):
    brown, yellow, light = (128, 96, 0), (240, 200, 64), (255, 232, 140)
    rect(img, 1, 4, 6, 5, yellow)
    frame(img, 1, 3, 6, 5, brown)
    rect(img, 1, 5, 14, 13, yellow)
    frame(img, 1, 5, 14, 13, brown)
    line(img, 2, 6, 13, 6, light)
    if open_arrow:
        green = (0, 128, 0)
        line(img, 8, 9, 12, 9, green, 2)
        line(img, 10, 7, 12, 9, green)
        line(img, 10, 11, 12, 9, green)


def archive_glyph(img):
    # A stack of books with a strap: the usual picture of an archive.
    colours = [(180, 40, 40), (40, 90, 180), (40, 150, 60)]
    for i, c in enumerate(colours):
        y = 2 + i * 4
        rect(img, 2, y, 13, y + 3, c)
        frame(img, 2, y, 13, y + 3, (40, 40, 40))
    rect(img, 7, 1, 8, 14, (230, 200, 60))
    frame(img, 6, 1, 9, 14, (90, 70, 0))


def info_glyph(img):
    blue, white = (30, 80, 190), (255, 255, 255)
    for y in range(16):
        for x in range(16):
            if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 49:
                img[y][x] = blue
    rect(img, 7, 3, 8, 4, white)
    rect(img, 7, 6, 8, 12, white)
    rect(img, 6, 12, 9, 12, white)


def check_glyph(img):
    green = (0, 140, 40)
    line(img, 2, 8, 6, 12, green, 2)
    line(img, 6, 12, 13, 3, green, 2)


def cross_glyph(img):
    red = (200, 30, 30)
    line(img, 3, 3, 12, 12, red, 2)
    line(img, 12, 3, 3, 12, red, 2)


def disabled(img):
    out = canvas(len(img[0]), len(img))
    for y, row in enumerate(img):
        for x, c in enumerate(row):
            if c != KEY:
                g = (c[0] * 30 + c[1] * 59 + c[2] * 11) // 100
                g = 128 + g // 2
                out[y][x] = (g, g, g)
    return out


def strip(img):
    off = disabled(img)
    return [a + b for a, b in zip(img, off)]


def bmp24(img):
    h, w = len(img), len(img[0])
    row_bytes = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(img):
        data = bytearray()
        for (r, g, b) in row:
            data += bytes((b, g, r))
        data += b"\0" * (row_bytes - len(data))
        pixels += data
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels


def icon_image(size):
    img = canvas(size, size, (0, 0, 0, 0))
    s = size / 32
    def px(x, y, c):
        if 0 <= x < size and 0 <= y < size:
            img[y][x] = c
    # An archive box with a green "run" arrow: an archive that opens itself.
    for y in range(size):
        for x in range(size):
            X, Y = x / s, y / s
            if 3 <= X < 23 and 9 <= Y < 29:
                edge = X < 4 or X >= 22 or Y < 10 or Y >= 28
                px(x, y, (60, 40, 10, 255) if edge else (210, 160, 70, 255))
            if 3 <= X < 23 and 15 <= Y < 18:
                px(x, y, (120, 30, 30, 255))
            if 11 <= X < 15 and 9 <= Y < 29:
                px(x, y, (230, 200, 60, 255))
    for y in range(size):
        for x in range(size):
            X, Y = x / s, y / s
            # arrow pointing right, upper right corner
            if 17 <= X < 24 and 5 <= Y < 10:
                px(x, y, (0, 150, 50, 255))
            if 24 <= X < 31 and abs(Y - 7.5) <= (31 - X) * 0.8:
                px(x, y, (0, 150, 50, 255))
    return img


def ico(sizes):
    images = []
    for size in sizes:
        img = icon_image(size)
        xor = bytearray()
        for row in reversed(img):
            for (r, g, b, a) in row:
                xor += bytes((b, g, r, a))
        mask_row = ((size + 31) // 32) * 4
        andmask = bytearray()
        for row in reversed(img):
            bits = bytearray(mask_row)
            for x, p in enumerate(row):
                if p[3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            andmask += bits
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
        images.append((size, header + xor + andmask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def ico4(sizes):
    """The same icon with a 16-colour palette: its pixels are opaque or fully
    transparent, so the AND mask alone carries the transparency and the
    images are identical at a fifth of the size (the self-extractor modules
    carry this one)."""
    images = []
    for size in sizes:
        img = icon_image(size)
        colours = sorted({p[:3] for row in img for p in row if p[3] == 255})
        assert len(colours) < 16 and all(p[3] in (0, 255) for row in img for p in row)
        palette = [(0, 0, 0)] + colours
        index = {c: i for i, c in enumerate(palette)}
        row_bytes = ((size * 4 + 31) // 32) * 4
        xor = bytearray()
        for row in reversed(img):
            bits = bytearray(row_bytes)
            for x, p in enumerate(row):
                i = index[p[:3]] if p[3] else 0
                bits[x // 2] |= i << (4 if x % 2 == 0 else 0)
            xor += bits
        mask_row = ((size + 31) // 32) * 4
        andmask = bytearray()
        for row in reversed(img):
            bits = bytearray(mask_row)
            for x, p in enumerate(row):
                if p[3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            andmask += bits
        # Only the colours used: the header says how many.
        table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(andmask), 0, 0, len(palette), 0)
        images.append((size, header + table + xor + andmask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def main(target, sfx_target):
    target.mkdir(parents=True, exist_ok=True)
    glyphs = {
        "open.bmp": archive_glyph,
        "folder.bmp": lambda i: folder(i, True),
        "info.bmp": info_glyph,
        "start.bmp": check_glyph,
        "cancel.bmp": cross_glyph,
    }
    for name, draw in glyphs.items():
        img = canvas(16, 16)
        draw(img)
        (target / name).write_bytes(bmp24(strip(img)))
    (target / "brevix.ico").write_bytes(ico([16, 32]))
    sfx_target.mkdir(parents=True, exist_ok=True)
    (sfx_target / "brevix16.ico").write_bytes(ico4([16, 32]))


if __name__ == "__main__":
    root = Path(__file__).resolve().parent.parent
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else root / "src/app/res",
         Path(sys.argv[2]) if len(sys.argv) > 2 else root / "src/sfx/res")
