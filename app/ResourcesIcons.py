#!/usr/bin/env python3
"""Draws the application's icons (an envelope with a paper clip) in the system palette and
writes them as C++ arrays to ResourcesIcons.h. With --preview DIR it also writes enlarged PNGs.

    ResourcesIcons.py [--preview DIR]
"""

import math
import os
import struct
import sys
import zlib

T = 255  # the transparent index


def cube(r, g, b):
    """Index of the colour (51 r, 51 g, 51 b), r, g, b in 0..5."""
    return 36 * r + 6 * g + b


def grey(level):
    """Index of grey step 0 (black) .. 38 (white)."""
    return 216 + level


def palette_rgb(index):
    if index < 216:
        return (51 * (index // 36), 51 * ((index // 6) % 6), 51 * (index % 6))
    if index < 255:
        v = ((index - 216) * 255 + 19) // 38
        return (v, v, v)
    return None


OUTLINE = cube(1, 1, 1)
PAPER = cube(5, 5, 5)
FLAP = grey(34)
FOLD = grey(27)
SHADOW = grey(19)
WIRE = cube(1, 1, 3)
WIRE_LIGHT = cube(3, 3, 5)


class Canvas:
    def __init__(self, side):
        self.side = side
        self.pixels = [[T] * side for _ in range(side)]

    def set(self, x, y, index):
        if 0 <= x < self.side and 0 <= y < self.side:
            self.pixels[y][x] = index

    def fill_rect(self, left, top, right, bottom, index):
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                self.set(x, y, index)

    def frame_rect(self, left, top, right, bottom, index):
        for x in range(left, right + 1):
            self.set(x, top, index)
            self.set(x, bottom, index)
        for y in range(top, bottom + 1):
            self.set(left, y, index)
            self.set(right, y, index)

    def line(self, x0, y0, x1, y1, index):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(steps + 1):
            t = i / steps if steps else 0
            self.set(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), index)

    def fill_triangle(self, a, b, c, index):
        def side(p, q, r):
            return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
        for y in range(self.side):
            for x in range(self.side):
                p = (x, y)
                d = [side(a, b, p), side(b, c, p), side(c, a, p)]
                if all(v >= 0 for v in d) or all(v <= 0 for v in d):
                    self.set(x, y, index)

    def wire(self, path, index, light=None, width=0.55):
        """A wire along a path of segments and arcs; pixels whose centre lies within width."""
        points = []
        for piece in path:
            if piece[0] == "line":
                _, (x0, y0), (x1, y1) = piece
                n = int(max(abs(x1 - x0), abs(y1 - y0)) * 8) + 1
                points += [(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n) for i in range(n + 1)]
            else:
                _, (cx, cy), r, a0, a1 = piece
                n = int(abs(a1 - a0) * r * 8) + 1
                points += [(cx + r * math.cos(a0 + (a1 - a0) * i / n),
                            cy + r * math.sin(a0 + (a1 - a0) * i / n)) for i in range(n + 1)]
        for y in range(self.side):
            for x in range(self.side):
                if any((px - x) ** 2 + (py - y) ** 2 <= width * width for px, py in points):
                    self.set(x, y, index)
        if light:
            for x, y in light:
                self.set(x, y, WIRE_LIGHT)


UP, DOWN, LEFT, RIGHT = -math.pi / 2, math.pi / 2, math.pi, 0.0


def large_icon():
    c = Canvas(32)
    # Shadow, body, outline.
    c.fill_rect(3, 12, 30, 30, SHADOW)
    c.fill_rect(1, 10, 28, 28, PAPER)
    c.frame_rect(1, 10, 28, 28, OUTLINE)
    # The folds of the bottom and the closed flap from the top corners to the middle.
    c.line(2, 27, 11, 20, FOLD)
    c.line(27, 27, 18, 20, FOLD)
    c.fill_triangle((2, 11), (27, 11), (14.5, 21), FLAP)
    c.line(2, 11, 14, 21, OUTLINE)
    c.line(27, 11, 15, 21, OUTLINE)
    # The paper clip over the top edge, its legs at x = 19, 21, 23 and 25.
    c.wire([
        ("line", (21, 7), (21, 14)),
        ("arc", (22, 14), 1, LEFT, RIGHT),
        ("line", (23, 14), (23, 4)),
        ("arc", (21, 4), 2, RIGHT, -LEFT),
        ("line", (19, 4), (19, 16)),
        ("arc", (22, 16), 3, LEFT, RIGHT),
        ("line", (25, 16), (25, 7)),
    ], WIRE, light=[(19, 6), (19, 7), (19, 8), (21, 9), (21, 10)])
    return c


def mini_icon():
    c = Canvas(16)
    c.fill_rect(2, 7, 15, 15, SHADOW)
    c.fill_rect(0, 5, 13, 13, PAPER)
    c.frame_rect(0, 5, 13, 13, OUTLINE)
    c.fill_triangle((1, 6), (12, 6), (6.5, 10), FLAP)
    c.line(1, 6, 6, 10, OUTLINE)
    c.line(12, 6, 7, 10, OUTLINE)
    c.wire([
        ("line", (9, 4), (9, 10)),
        ("arc", (10, 10), 1, LEFT, RIGHT),
        ("line", (11, 10), (11, 2)),
        ("arc", (9, 2), 2, RIGHT, -LEFT),
        ("line", (7, 2), (7, 8)),
    ], WIRE, light=[(7, 5), (7, 6)], width=0.5)
    return c


def write_png(path, canvas, scale):
    side = canvas.side * scale
    rows = []
    for y in range(side):
        row = bytearray([0])
        for x in range(side):
            index = canvas.pixels[y // scale][x // scale]
            rgb = palette_rgb(index)
            # Transparent pixels show as a checker board.
            if rgb is None:
                v = 200 if ((x // 4 + y // 4) % 2) else 150
                rgb = (v, v + 30, v)
            row += bytes(rgb)
        rows.append(bytes(row))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows))))
        out.write(chunk(b"IEND", b""))


def array_text(name, canvas):
    lines = ["constexpr std::array<uint8, %d> %s = {" % (canvas.side * canvas.side, name)]
    for row in canvas.pixels:
        lines.append("\t" + ", ".join("0x%02x" % v for v in row) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    large, mini = large_icon(), mini_icon()
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ResourcesIcons.h"), "w") as out:
        out.write("#pragma once\n\n")
        out.write("// Made by ResourcesIcons.py: palette indexes, row by row; 0xff is transparent.\n\n")
        out.write("#include <SupportDefs.h>\n\n#include <array>\n\n")
        out.write(array_text("kLargeIcon", large) + "\n\n")
        out.write(array_text("kMiniIcon", mini) + "\n")
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        write_png(os.path.join(sys.argv[2], "large.png"), large, 8)
        write_png(os.path.join(sys.argv[2], "mini.png"), mini, 16)


if __name__ == "__main__":
    main()
