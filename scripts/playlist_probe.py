#!/usr/bin/env python3
"""Pixel probes for scripts/playlist-window-test on xwd window dumps.

  playlist_probe.py amber <dump.xwd> <y> <x0> <x1>   x of the first playhead-amber pixel on row y in
                                                     x0..x1, or -1
  playlist_probe.py pixel <dump.xwd> <x> <y>         the colour at (x, y) as rrggbb
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import read_xwd  # noqa: E402


def close(a, b, tol=24):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def main(argv):
    kind, path = argv[1], argv[2]
    width, height, pixel = read_xwd(path)
    if kind == "amber":
        y, x0, x1 = int(argv[3]), int(argv[4]), int(argv[5])
        for x in range(max(x0, 0), min(x1, width)):
            if close(pixel(x, y), (0xF3, 0xBE, 0x62)):
                print(x)
                return 0
        print(-1)
        return 0
    if kind == "pixel":
        r, g, b = pixel(int(argv[3]), int(argv[4]))
        print(f"{r:02x}{g:02x}{b:02x}")
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
