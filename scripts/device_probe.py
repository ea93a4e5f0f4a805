#!/usr/bin/env python3
"""Looks at a screenshot of the main window (an xwd dump) for scripts/device-window-test.

  device_probe.py DUMP digest X Y W H          a digest of the rectangle (to tell whether it changed)
  device_probe.py DUMP clusters X Y W H RRGGBB the centres "x y n" of the 8-connected groups of pixels of
                                               that exact colour inside the rectangle (n pixels, 4 to 80),
                                               left to right
  device_probe.py DUMP near X Y R RRGGBB       "yes" when a pixel within R px of (X, Y) has that colour
  device_probe.py DUMP knob X Y W H T          "yes" when the knob drawn in the box (X, Y, W, H) has its
                                               pointer (#edf1f4 or the dragged #dde6ee) at control
                                               position T (0 to 1): pixels of that colour at radii 11 to
                                               17 along the angle 135 + 270 T degrees (within 2 a
                                               channel: a diagonal pointer is antialiased)
  device_probe.py DUMP upright X Y W H         "yes" when the knob in the 40 x 40 box at (X, Y) points
                                               straight up from its centre (X + 20, Y + 23): #edf1f4 on
                                               the rows the pointer covers whole (radii 11 to 19) and on
                                               none past its ends, and the 2 px pointer centred on X + 20
                                               to half a pixel (the log's rounding); else what differs
"""
import hashlib
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import read_xwd  # noqa: E402


def rgb(text):
    v = int(text, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def digest(pixel, x, y, w, h):
    m = hashlib.sha1()
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            m.update(bytes(pixel(xx, yy)))
    return m.hexdigest()[:16]


def clusters(pixel, x, y, w, h, colour):
    want = rgb(colour)
    hits = {(xx, yy) for yy in range(y, y + h) for xx in range(x, x + w) if pixel(xx, yy) == want}
    out = []
    while hits:
        stack = [hits.pop()]
        group = []
        while stack:
            px, py = stack.pop()
            group.append((px, py))
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    q = (px + dx, py + dy)
                    if q in hits:
                        hits.remove(q)
                        stack.append(q)
        if 4 <= len(group) <= 80:
            cx = sum(p[0] for p in group) / len(group)
            cy = sum(p[1] for p in group) / len(group)
            out.append((round(cx), round(cy), len(group)))
    return sorted(out)


def near(pixel, width, height, x, y, r, colour, tol=0):
    want = rgb(colour)
    for yy in range(max(0, y - r), min(height, y + r + 1)):
        for xx in range(max(0, x - r), min(width, x + r + 1)):
            if all(abs(a - b) <= tol for a, b in zip(pixel(xx, yy), want)):
                return True
    return False


def knob(pixel, width, height, x, y, w, h, t):
    # The knob's centre: the middle of its box, 3 px low (the track leaves room for the value below).
    cx, cy = x + w / 2, y + h / 2 + 3
    a = math.radians(135 + 270 * t)
    seen = 0
    for r in range(11, 18):
        px, py = round(cx + r * math.cos(a)), round(cy + r * math.sin(a))
        # A diagonal pointer between pixel centres never shows its exact colour: within 2 a channel.
        if near(pixel, width, height, px, py, 1, "edf1f4", 2) or near(pixel, width, height, px, py, 1, "dde6ee", 2):
            seen += 1
    return seen >= 5


def upright(pixel, x, y):
    # The box's corner as the bounds log gives it, rounded to whole pixels: the centre's x is known to
    # half a pixel, its y exactly (the rows a pointer covers are whole ones).
    cx, cy = x + 20, y + 23
    want = rgb("edf1f4")
    cols = range(cx - 3, cx + 3)
    for yy in range(cy - 19, cy - 10):
        if not any(pixel(c, yy) == want for c in cols):
            return f"no pointer on row {yy}"
    for yy in (cy - 20, cy - 9):
        if any(pixel(c, yy) == want for c in cols):
            return f"the pointer runs past rows {cy - 19}..{cy - 11} (on row {yy})"
    # Its centre across: the pixel centres weighted by how much of each the pointer covers, on rows
    # clear of the track; the ground is the dial's empty middle.
    num = den = 0.0
    for yy in range(cy - 15, cy - 10):
        ground = sum(pixel(cx + 5, yy))
        full = sum(want) - ground
        for c in range(cx - 4, cx + 4):
            cover = min(max((sum(pixel(c, yy)) - ground) / full, 0.0), 1.0)
            num += cover * (c + 0.5)
            den += cover
    if den == 0:
        return "no pointer"
    centre = num / den
    if abs(centre - cx) > 0.55:
        return f"the pointer's centre is at x {centre:.2f}, not {cx} (to half a pixel)"
    width = den / 5
    if abs(width - 2) > 0.3:
        return f"the pointer is {width:.2f} px wide, not 2"
    return "yes"


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    width, height, pixel = read_xwd(argv[1])
    what, args = argv[2], argv[3:]
    if what == "digest":
        print(digest(pixel, *map(int, args[:4])))
    elif what == "clusters":
        for cx, cy, n in clusters(pixel, *map(int, args[:4]), args[4]):
            print(cx, cy, n)
    elif what == "knob":
        x, y, w, h = map(int, args[:4])
        print("yes" if knob(pixel, width, height, x, y, w, h, float(args[4])) else "no")
    elif what == "upright":
        print(upright(pixel, *map(int, args[:2])))
    elif what == "near":
        x, y, r = map(int, args[:3])
        print("yes" if near(pixel, width, height, x, y, r, args[3]) else "no")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
