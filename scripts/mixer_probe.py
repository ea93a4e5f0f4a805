#!/usr/bin/env python3
"""Looks at a screenshot of the main window (an xwd dump) for scripts/mixer-window-test.

  mixer_probe.py DUMP thumbs     prints "X Y" per fader thumb (left to right): the centre of each run
                                 of the idle thumb's #edf1f4, 22 px wide, on the rows of a thumb
  mixer_probe.py DUMP meters     prints the number of lit meter pixels (#8ac7a0 and #f3be62 in runs
                                 5 px wide, the channel bars)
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
    if len(argv) == 4 and argv[2] == "chip":
        chip(argv[1], argv[3])
        return
    if len(argv) != 3 or argv[2] not in ("thumbs", "meters"):
        raise SystemExit(__doc__)
    {"thumbs": thumbs, "meters": meters}[argv[2]](argv[1])


if __name__ == "__main__":
    main(sys.argv)
