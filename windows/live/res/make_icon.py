#!/usr/bin/env python3
"""Draws the ZBVELMORA Live application icon into a multi-size .ico (32-bit images of 16, 24, 32, 48, 64 and
256 pixels; the 256 one stored as PNG, the others as bitmaps with their mask).

The mark: a lime "Z" whose diagonal is a level trace, on a dark rounded square with a thin rim. Shapes are
signed-distance functions, so every size is drawn sharp and anti-aliased from the same description.

Usage: make_icon.py OUT.ico [--png-dir DIR]   (DIR: also writes each size as PNG, for looking at it)
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)

BACK = (0x16, 0x18, 0x1D)
RIM = (0x2C, 0x2E, 0x35)
LIME = (0xC8, 0xF5, 0x42)
ORANGE = (0xFF, 0x8A, 0x33)


def rounded_box(x, y, half, radius):
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(x, y, ax, ay, bx, by):
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t)


def zigzag(x, y):
    # Top bar, a diagonal that steps like a limited signal, bottom bar (unit square, y down).
    pts = [(0.27, 0.28), (0.73, 0.28), (0.50, 0.50), (0.58, 0.50), (0.27, 0.72), (0.73, 0.72)]
    return min(segment(x, y, *pts[i], *pts[i + 1]) for i in range(len(pts) - 1))


def cover(d, px):
    """Area coverage of a shape at signed distance d (unit square units) for a pixel of size px."""
    return max(0.0, min(1.0, 0.5 - d / px))


def draw(size):
    px = 1.0 / size
    # Small sizes: a thicker stroke and no rim, so the mark stays readable.
    stroke = 0.075 if size >= 48 else 0.095 if size >= 24 else 0.11
    rim = px * max(1.0, size / 64.0)
    pixels = []
    for j in range(size):
        row = []
        for i in range(size):
            x = (i + 0.5) * px
            y = (j + 0.5) * px
            box = rounded_box(x - 0.5, y - 0.5, 0.47, 0.2)
            a_box = cover(box, px)
            a_rim = cover(abs(box + rim * 0.5) - rim * 0.5, px) if size >= 32 else 0.0
            a_z = cover(zigzag(x, y) - stroke * 0.5, px)
            # A small orange peak mark at the right end of the step.
            a_dot = cover(math.hypot(x - 0.74, y - 0.50) - 0.055, px) if size >= 32 else 0.0
            col = list(BACK)
            for c, a in ((RIM, a_rim), (LIME, a_z), (ORANGE, a_dot)):
                col = [col[k] * (1 - a) + c[k] * a for k in range(3)]
            row.append((round(col[0]), round(col[1]), round(col[2]), round(255 * a_box)))
        pixels.append(row)
    return pixels


def png(size, pixels):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8 bits per channel, RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(stride)
        for i, p in enumerate(row):
            if p[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + colour + bytes(mask)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    png_dir = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--png-dir" else None
    images = []
    for size in SIZES:
        pixels = draw(size)
        images.append((size, png(size, pixels) if size >= 256 else dib(size, pixels)))
        if png_dir:
            os.makedirs(png_dir, exist_ok=True)
            with open(os.path.join(png_dir, "icon_%d.png" % size), "wb") as f:
                f.write(png(size, pixels))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    data += b"".join(blob for _, blob in images)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
