#!/usr/bin/env python3
"""Looks at a screenshot of the main window (an xwd dump) for scripts/mixer-window-test.

  mixer_probe.py DUMP thumbs     prints "X Y" per fader thumb (left to right): the centre of each run
                                 of the idle thumb's #edf1f4, 22 px wide, on the rows of a thumb
  mixer_probe.py DUMP meters     prints the number of lit meter pixels (#8ac7a0 and #f3be62 in runs
                                 5 px wide, the channel bars)
  mixer_probe.py DUMP meter X Y  for the fader thumb centred at (X, Y) (the full set), prints the runs
                                 "OFFSET WIDTH" from X of the meter pixels (#171b20 and the lit
                                 colours) right of the groove on the row 30 px below the thumb, then
                                 the offset of the strip frame's 2 px border (#36414c) left of it
  mixer_probe.py DUMP chip RRGGBB
                                 prints "X Y W H" of the first strip name chip filled with that colour
                                 (at least 10 rows 40 px or wider, its name's gap bridged, one
                                 above the other), or "none"
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rack_probe import Dump, rgb, runs  # noqa: E402


def thumbs(path):
    d = Dump(path)
    found = {}
    for y in range(d.height):
        for x, n in runs(d.xs(y, rgb("edf1f4"))):
            if n == 22:
                found.setdefault(x, []).append(y)
    out = []
    for x in sorted(found):
        ys = found[x]
        # A thumb: 2 to 8 rows close together (its two halves around the centre line).
        groups = []
        for y in ys:
            if groups and y - groups[-1][-1] <= 3:
                groups[-1].append(y)
            else:
                groups.append([y])
        for g in groups:
            if 2 <= len(g) <= 9:
                out.append((x + 11, (g[0] + g[-1]) // 2))
    for x, y in sorted(out):
        print(x, y)


def meters(path):
    d = Dump(path)
    lit = 0
    for y in range(d.height):
        for colour in ("8ac7a0", "f3be62"):
            lit += sum(n for _, n in runs(d.xs(y, rgb(colour))) if n == 5)
    print(lit)


def meter(path, x, y):
    d = Dump(path)
    row = y + 30
    lit = {rgb(c) for c in ("171b20", "8ac7a0", "f3be62")}
    out = []
    for dx in range(3, 40):
        if d.pixel(x + dx, row) in lit:
            if out and out[-1][0] + out[-1][1] == dx:
                out[-1][1] += 1
            else:
                out.append([dx, 1])
    frame = rgb("36414c")
    border = next((dx - 1 for dx in range(-3, -60, -1)
                   if d.pixel(x + dx, row) == frame and d.pixel(x + dx - 1, row) == frame), None)
    print(" ".join(f"{o} {w}" for o, w in out), "frame", border)


def chip(path, colour):
    d = Dump(path)
    want = rgb(colour)
    top = None  # (y, x, w) of the first row of the stack
    rows = 0
    for y in range(d.height):
        # The chip's pixels on a row, its name's gap bridged: clusters with gaps under 40 px.
        spans = []
        for x, n in runs(d.xs(y, want)):
            if spans and x - (spans[-1][0] + spans[-1][1]) < 40:
                spans[-1] = (spans[-1][0], x + n - spans[-1][0])
            else:
                spans.append((x, n))
        wide = [r for r in spans if r[1] >= 40]
        same = [r for r in wide if top and abs(r[0] - top[1]) <= 3]
        if same:
            rows += 1
            if rows >= 10:
                break
            continue
        top = (y, wide[0][0], wide[0][1]) if wide else None
        rows = 1 if wide else 0
    if not top or rows < 10:
        print("none")
        return
    print(f"{top[1]} {top[0]} {top[2]} {rows}")


def main(argv):
    if len(argv) == 5 and argv[2] == "meter":
        meter(argv[1], int(argv[3]), int(argv[4]))
        return
    if len(argv) == 4 and argv[2] == "chip":
        chip(argv[1], argv[3])
        return
    if len(argv) != 3 or argv[2] not in ("thumbs", "meters"):
        raise SystemExit(__doc__)
    {"thumbs": thumbs, "meters": meters}[argv[2]](argv[1])


if __name__ == "__main__":
    main(sys.argv)
