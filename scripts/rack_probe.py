#!/usr/bin/env python3
"""Finds the channel rack's parts in an X window dump (xwd) for scripts/rack-window-test.

  rack_probe.py chip DUMP RRGGBB      the first name chip filled with that colour: "x y w h" (found by rows
                                      holding a run of that exact colour 100–140 px long: the card's border
                                      and the cells' feet, in the same colour, are longer or shorter; the
                                      height is measured down a column near its right end); "none" when absent
  rack_probe.py mix RRGGBB RRGGBB W   the blend W × first + (1 − W) × second, per component, rounded
  rack_probe.py lit DUMP RRGGBB Y X…  the index of the first X whose pixel at Y has that colour, else -1
  rack_probe.py near DUMP X Y RRGGBB TOL
                                      exit status 0 when every component at (X, Y) is within TOL of RRGGBB
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import read_xwd  # noqa: E402


def rgb(text):
    v = int(text, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def chip(path, colour):
    width, height, pixel = read_xwd(path)
    want = rgb(colour)
    rows = []
    for y in range(height):
        run_start, x = None, 0
        while x <= width:
            inside = x < width and pixel(x, y) == want
            if inside and run_start is None:
                run_start = x
            elif not inside and run_start is not None:
                if 100 <= x - run_start <= 140:
                    rows.append((y, run_start, x - run_start))
                run_start = None
            x += 1
    if not rows:
        return "none"
    # The first block of consecutive rows.
    y0, x0, _ = rows[0]
    w = max(r[2] for r in rows if r[0] < y0 + 8)
    x0 = min(r[1] for r in rows if r[0] < y0 + 8)
    # The height down a column near the right end, clear of the left-aligned name.
    cx, y = x0 + w - 6, y0
    while y < height and pixel(cx, y) == want:
        y += 1
    return f"{x0} {y0} {w} {y - y0}"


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
    elif cmd == "near":
        _, _, pixel = read_xwd(argv[2])
        got = pixel(int(argv[3]), int(argv[4]))
        tol = int(argv[6])
        ok = all(abs(g - w) <= tol for g, w in zip(got, rgb(argv[5])))
        if not ok:
            print("%02x%02x%02x" % got)
        return 0 if ok else 1
    else:
        raise SystemExit(f"rack_probe: unknown command {cmd}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
