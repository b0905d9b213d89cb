#!/usr/bin/env python3
"""Draws the pictures of ship.s: icon.gif (32x32, two frames) and ship.png (16x8 sprite).

Run from anywhere; writes beside this script. Only the standard library: the GIF is coded
with a clear code before every two dots, so its codes stay three bits wide."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

SHIP = [
    "................",
    ".....##.........",
    "....####........",
    "##############..",
    "###..########XX#",
    "##############..",
    "....####........",
    ".....##.........",
]


def png(path, rows):
    """rows: strings of '#' black, 'X' dark red, '.' transparent."""
    colours = {"#": (0, 0, 0, 255), "X": (128, 0, 0, 255), ".": (0, 0, 0, 0)}
    raw = b"".join(b"\0" + b"".join(bytes(colours[c]) for c in r) for r in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    head = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def lzw(indices):
    """Codes of 3 bits for 2-bit dots: CLEAR, dot, dot, CLEAR, ... END, packed low bit first."""
    clear, end = 4, 5
    codes = []
    for k in range(0, len(indices), 2):
        codes += [clear] + list(indices[k:k + 2])
    codes.append(end)
    bits, n, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << n
        n += 3
        while n >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            n -= 8
    if n:
        out.append(bits & 0xFF)
    blocks = bytearray()
    for k in range(0, len(out), 255):
        part = out[k:k + 255]
        blocks += bytes([len(part)]) + part
    return bytes(blocks) + b"\0"


def gif(path, width, height, palette, frames, delay):
    """frames: (left, top, rows of palette indices, transparent index or None)."""
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x91, 0, 0))
    for rgb in palette:
        data += bytes(rgb)
    for left, top, rows, transparent in frames:
        flags = 1 if transparent is not None else 0
        data += b"\x21\xf9\x04" + struct.pack("<BHB", 4 | flags, delay, transparent or 0) + b"\0"
        data += b"\x2c" + struct.pack("<HHHHB", left, top, len(rows[0]), len(rows), 0)
        data += b"\x02" + lzw([i for r in rows for i in r])
    data += b"\x3b"
    with open(path, "wb") as f:
        f.write(data)


def icon_frames():
    # 0 deep blue, 1 white, 2 yellow, 3 transparent.
    base = [[0] * 32 for _ in range(32)]
    for y, r in enumerate(SHIP):
        for x, c in enumerate(r):
            if c != ".":
                base[12 + y][8 + x] = 1
    star = [[3, 2, 3], [2, 2, 2], [3, 2, 3]]
    return [(0, 0, base, None), (24, 4, star, 3)]


if __name__ == "__main__":
    png(os.path.join(HERE, "ship.png"), SHIP)
    gif(os.path.join(HERE, "icon.gif"), 32, 32,
        [(0, 0, 136), (255, 255, 255), (255, 221, 0), (0, 0, 0)], icon_frames(), 25)
