#!/usr/bin/env python3
"""Looks at a screenshot of the main window (an xwd dump) for scripts/mixer-window-test.

  mixer_probe.py DUMP thumbs     prints "X Y" per fader thumb (left to right): the centre of each run
                                 of the idle thumb's #edf1f4, 22 px wide, on the rows of a thumb
  mixer_probe.py DUMP meters     prints the number of lit meter pixels (#8ac7a0 and #f3be62 in runs
                                 5 px wide, the channel bars)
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


def main(argv):
    if len(argv) != 3 or argv[2] not in ("thumbs", "meters"):
        raise SystemExit(__doc__)
    {"thumbs": thumbs, "meters": meters}[argv[2]](argv[1])


if __name__ == "__main__":
    main(sys.argv)
