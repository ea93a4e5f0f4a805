#!/usr/bin/env python3
"""Finds the channel rack's parts in an X window dump (xwd) for scripts/rack-window-test.

  rack_probe.py chip DUMP RRGGBB      the first name chip filled with that colour: "x y w h" (found by rows
                                      holding a run of that exact colour 100–140 px long: the card's border
                                      and the cells' feet, in the same colour, are longer or shorter; the
                                      height is measured down a column near its right end); "none" when absent
  rack_probe.py mix RRGGBB RRGGBB W   the blend W × first + (1 − W) × second, per component, rounded
  rack_probe.py lit DUMP RRGGBB Y X…  the index of the first X whose pixel at Y has that colour, else -1
  rack_probe.py box DUMP RRGGBB       the bounds of every pixel of that colour: "x y w h", or "none"
  rack_probe.py band DUMP Y0 Y1       a digest of the rows Y0 to Y1 − 1 (to tell whether they changed)
  rack_probe.py column DUMP X Y0 Y1 RRGGBB
                                      the first and the last y from Y0 up to Y1 whose pixel at X has that
                                      colour: "first last", or "none"
"""
import hashlib
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import read_xwd  # noqa: E402


def rgb(text):
    v = int(text, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


class Dump:
    """The pixels of a dump, with a fast search for one colour along a row."""

    def __init__(self, path):
        self.width, self.height, self.pixel = read_xwd(path)
        data = open(path, "rb").read()
        fields = struct.unpack(">25I", data[:100])
        header_size, byte_order = fields[0], fields[7]
        self.step, self.line = fields[11] // 8, fields[12]
        self.masks = fields[14:17]
        self.endian = "<" if byte_order == 0 else ">"
        self.data = data[header_size + fields[19] * 12 :]

    def xs(self, y, colour):
        """The x of every pixel of row y that has the colour."""
        value = 0
        for c, m in zip(colour, self.masks):
            s = (m & -m).bit_length() - 1
            value |= (c << s) & m
        used = 0
        for m in self.masks:
            used |= m
        raw = struct.pack(self.endian + "I", value)[: self.step]
        mask = struct.pack(self.endian + "I", used)[: self.step]
        pattern = b"".join(re.escape(bytes([b])) if k else b"." for b, k in zip(raw, mask))
        row = self.data[y * self.line : y * self.line + self.width * self.step]
        found = re.finditer(b"(?=" + pattern + b")", row, re.DOTALL)
        return [m.start() // self.step for m in found if m.start() % self.step == 0]


def runs(xs):
    """Maximal runs of consecutive x: (start, length)."""
    out = []
    for x in xs:
        if out and x == out[-1][0] + out[-1][1]:
            out[-1] = (out[-1][0], out[-1][1] + 1)
        else:
            out.append((x, 1))
    return out


def chip(path, colour):
    d = Dump(path)
    want = rgb(colour)
    first = None
    for y in range(d.height):
        long_runs = [r for r in runs(d.xs(y, want)) if 100 <= r[1] <= 140]
        if long_runs:
            first = (y, long_runs[0][0], long_runs[0][1])
            break
    if first is None:
        return "none"
    y0, x0, w = first
    # The height down a column near the right end, clear of the left-aligned name.
    cx, y = x0 + w - 6, y0
    while y < d.height and d.pixel(cx, y) == want:
        y += 1
    h = y - y0
    # The width: the first and the last pixel of that colour on any of its rows (the name and the
    # rounded corners leave gaps inside, none at the straight sides).
    left, right = x0, x0 + w - 1
    for yy in range(y0, y0 + h):
        xs = [x for x in d.xs(yy, want) if x0 - 8 <= x < x0 + w + 8]
        if xs:
            left, right = min(left, xs[0]), max(right, xs[-1])
    return f"{left} {y0} {right - left + 1} {h}"


def mix(a, b, w):
    ca, cb, w = rgb(a), rgb(b), float(w)
    out = [min(255, int(w * p + (1 - w) * q + 0.5)) for p, q in zip(ca, cb)]
    return "%02x%02x%02x" % tuple(out)


def main(argv):
    cmd = argv[1]
    if cmd == "chip":
        print(chip(argv[2], argv[3]))
    elif cmd == "mix":
        print(mix(argv[2], argv[3], argv[4]))
    elif cmd == "lit":
        _, _, pixel = read_xwd(argv[2])
        want, y = rgb(argv[3]), int(argv[4])
        for i, x in enumerate(argv[5:]):
            if pixel(int(x), y) == want:
                print(i)
                return 0
        print(-1)
    elif cmd == "box":
        d = Dump(argv[2])
        want = rgb(argv[3])
        xs, ys = [], []
        for y in range(d.height):
            row = d.xs(y, want)
            if row:
                xs += [row[0], row[-1]]
                ys.append(y)
        print("none" if not xs else f"{min(xs)} {min(ys)} {max(xs) - min(xs) + 1} {max(ys) - min(ys) + 1}")
    elif cmd == "band":
        d = Dump(argv[2])
        y0, y1 = int(argv[3]), int(argv[4])
        print(hashlib.md5(d.data[y0 * d.line : y1 * d.line]).hexdigest())
    elif cmd == "column":
        _, height, pixel = read_xwd(argv[2])
        x, y0, y1, want = int(argv[3]), int(argv[4]), int(argv[5]), rgb(argv[6])
        ys = [y for y in range(max(y0, 0), min(y1, height)) if pixel(x, y) == want]
        print(f"{ys[0]} {ys[-1]}" if ys else "none")
    else:
        raise SystemExit(f"rack_probe: unknown command {cmd}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
