#!/usr/bin/env python3
"""Draws the wizard's pictures: the header banner (479 x 60), the watermark
(498 x 249), the about box's picture (90 x 120) and the application icon (32 x 32 and
64 x 64). Standard library only; writes PNG files beside this script.

    python3 resources/artwork/make_artwork.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUPERSAMPLE = 3

WHITE = (255, 255, 255)
NAVY = (22, 52, 110)
BLUE = (40, 96, 180)
SKY = (150, 190, 235)
PAPER = (252, 252, 246)
PAPER_EDGE = (120, 130, 150)
LINE = (160, 175, 200)
SILVER = (214, 220, 228)
SILVER_DARK = (150, 160, 176)
HUB = (236, 238, 242)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def disc(x, y, cx, cy, r):
    """The colour of a disc at (x, y), or None outside it: a silver face with a
    rainbow sheen, rings and a clear hub."""
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return None
    if d < r * 0.12:
        return None  # the hole
    if d < r * 0.16:
        return SILVER_DARK
    if d < r * 0.30:
        return HUB
    if d < r * 0.32:
        return SILVER_DARK
    angle = math.atan2(y - cy, x - cx)
    sheen = 0.5 + 0.5 * math.cos(2 * angle + 0.6)
    rainbow = (
        160 + 80 * math.cos(angle * 2 + 0.0),
        170 + 70 * math.cos(angle * 2 + 2.1),
        200 + 55 * math.cos(angle * 2 + 4.2),
    )
    face = mix(SILVER, rainbow, 0.35 + 0.3 * sheen)
    if d > r * 0.97:
        return SILVER_DARK
    return face


def sheet(x, y, left, top, width, height):
    """A sheet of paper with ruled lines and a folded corner, or None outside it."""
    if not (left <= x < left + width and top <= y < top + height):
        return None
    fold = width * 0.22
    if x > left + width - fold and y < top + (x - (left + width - fold)):
        return None
    if x - left < 1.2 or left + width - x < 1.2 or y - top < 1.2 or top + height - y < 1.2:
        return PAPER_EDGE
    if x > left + width - fold and y < top + fold and y > top + (x - (left + width - fold)) - 1.5:
        return (225, 228, 236)
    row = (y - top - height * 0.22) % (height * 0.1)
    if y > top + height * 0.2 and y < top + height * 0.9 and row < 1.3:
        if left + width * 0.12 < x < left + width * 0.85:
            return LINE
    return PAPER


def render(width, height, shade):
    rows = []
    n = SUPERSAMPLE
    for py in range(height):
        row = bytearray([0])
        for px in range(width):
            acc = [0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = shade(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            row += bytes(int(round(v / (n * n))) for v in acc)
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(name, width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    data += chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def banner(x, y):
    # White where the title and subtitle stand, the pictures at the right end.
    base = mix(WHITE, SKY, (x - 300) / 179.0) if x > 300 else WHITE
    c = sheet(x, y, 392, 8, 34, 44)
    if c:
        return c
    c = disc(x, y, 446, 30, 24)
    return c or base


def watermark(x, y):
    edge = 236
    if x >= edge:
        return WHITE
    base = mix(NAVY, BLUE, y / 249.0)
    base = mix(base, SKY, max(0.0, (x - 150) / 86.0) * 0.6)
    for left, top in ((32, 46), (48, 60), (64, 74)):
        c = sheet(x, y, left, top, 62, 82)
        if c:
            return c
    c = disc(x, y, 150, 150, 62)
    return c or base


def about(x, y):
    base = mix(NAVY, BLUE, y / 120.0)
    c = sheet(x, y, 12, 14, 44, 58)
    if c:
        return c
    c = disc(x, y, 56, 82, 28)
    return c or base


def icon(size):
    def shade(x, y):
        s = size / 32.0
        c = sheet(x, y, 2 * s, 1 * s, 17 * s, 22 * s)
        if c:
            return c
        c = disc(x, y, 19 * s, 19 * s, 12.5 * s)
        return c or (255, 255, 255)

    return shade


def main():
    write_png("header.png", 479, 60, render(479, 60, banner))
    write_png("watermark.png", 498, 249, render(498, 249, watermark))
    write_png("about.png", 90, 120, render(90, 120, about))
    for size in (32, 64):
        write_png("icon%d.png" % size, size, size, render(size, size, icon(size)))


if __name__ == "__main__":
    main()
