#!/usr/bin/env python3
"""Draws the program's 32 x 32 icon: a small aggregate grown by random walkers on a 64 x 64
lattice, shrunk to half with the coverage of each 2 x 2 block as its opacity.
Writes frostmoss.png beside this script. Needs nothing but Python's standard library."""
import math
import pathlib
import random
import struct
import zlib

SIZE, SCALE, PARTICLES = 64, 2, 1000


def grow():
    random.seed(7)
    c = SIZE // 2
    occupied = {(c, c)}
    radius = 1.0
    while len(occupied) < PARTICLES and radius < c - 2:
        angle = random.uniform(0, 2 * math.pi)
        launch = radius + 4
        x, y = round(c + launch * math.cos(angle)), round(c + launch * math.sin(angle))
        while True:
            dx, dy = random.choice(((1, 0), (-1, 0), (0, 1), (0, -1)))
            x, y = x + dx, y + dy
            if math.hypot(x - c, y - c) > launch + 10:
                break
            if any((x + ax, y + ay) in occupied for ax, ay in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                occupied.add((x, y))
                radius = max(radius, math.hypot(x - c, y - c))
                break
    return occupied


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    occupied = grow()
    n = SIZE // SCALE
    rows = []
    for by in range(n):
        row = []
        for bx in range(n):
            hits = sum((bx * SCALE + i, by * SCALE + j) in occupied for i in range(SCALE) for j in range(SCALE))
            # Frost blue, paler towards the tips.
            r = math.hypot(bx - n / 2 + 0.5, by - n / 2 + 0.5) / (n / 2)
            colour = (int(30 + 120 * r), int(80 + 110 * r), int(150 + 90 * r))
            alpha = min(255, hits * 255 // 2)
            row += [*(min(255, v) for v in colour), alpha]
        rows.append(row)
    pathlib.Path(__file__).with_name("frostmoss.png").write_bytes(png(n, n, rows))


if __name__ == "__main__":
    main()
