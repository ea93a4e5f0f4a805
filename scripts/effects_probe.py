#!/usr/bin/env python3
"""Screenshot and log probes for scripts/effects-window-test.

  effects_probe.py diff A.xwd B.xwd X Y W H      the number of pixels that differ between two dumps
                                                 inside the rectangle
  effects_probe.py count DUMP X Y W H RRGGBB...  the number of pixels inside the rectangle that have
                                                 one of the colours
  effects_probe.py offset DUMP X Y W            how far below window row Y a graph frame's top border
                                                 (#36414c, a row W px long from X) lies in the dump: the
                                                 rows the window's menu bar adds above the surface the
                                                 logged bounds are measured in, or nothing
  effects_probe.py last LOG KIND ID              the rest of the last line "KIND ID ..." of the effect
                                                 pages' probe log (TAVRIN_EFFECT_PROBE_LOG), or nothing
  effects_probe.py lu TEXT                       the number of a loudness change text ("+3.2 LU",
                                                 "−1.0 LU", "±0.0 LU"), or nothing for any other text
  effects_probe.py node X Y W H FREQ GAIN        the window pixel of an equalizer band's node in the
                                                 graph with those bounds (plot 32, 6, W − 40, H − 26)
  effects_probe.py eq X Y W H PX PY              the frequency and gain a node drag to (PX, PY) writes
                                                 on that graph
  effects_probe.py param TEXT ID                 the current value of parameter ID in get_params' text
"""
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import read_xwd  # noqa: E402


def rect(argv):
    return [int(float(v)) for v in argv]


def diff(a, b, x, y, w, h):
    wa, ha, pa = read_xwd(a)
    wb, hb, pb = read_xwd(b)
    n = 0
    for yy in range(max(y, 0), min(y + h, ha, hb)):
        for xx in range(max(x, 0), min(x + w, wa, wb)):
            if pa(xx, yy) != pb(xx, yy):
                n += 1
    return n


def count(path, x, y, w, h, colours):
    width, height, pixel = read_xwd(path)
    want = {tuple(int(c[i : i + 2], 16) for i in (0, 2, 4)) for c in colours}
    return sum(
        1
        for yy in range(max(y, 0), min(y + h, height))
        for xx in range(max(x, 0), min(x + w, width))
        if pixel(xx, yy) in want
    )


def offset(path, x, y, w):
    width, height, pixel = read_xwd(path)
    border = (0x36, 0x41, 0x4C)
    for dy in range(0, 80):
        row = y + dy
        if row >= height:
            break
        if all(pixel(xx, row) == border for xx in range(x, min(x + w, width))):
            return str(dy)
    return ""


def last(path, kind, ident):
    prefix = f"{kind} {ident} "
    found = ""
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith(prefix):
                    found = line[len(prefix) :]
                elif line == prefix.rstrip():
                    found = ""
    except FileNotFoundError:
        pass
    return found


def lu(text):
    m = re.fullmatch(r"([+\u2212\u00b1-]?)(\d+(?:\.\d+)?) LU", text.strip())
    if not m:
        return ""
    v = float(m.group(2))
    if m.group(1) in ("\u2212", "-"):
        v = -v
    return f"{v:.1f}"


def plot(x, y, w, h):
    return x + 32, y + 6, max(w - 40, 1), max(h - 26, 1)


def node(x, y, w, h, freq, gain):
    px, py, pw, ph = plot(x, y, w, h)
    f = min(max(freq, 20.0), 20000.0)
    nx = px + pw * math.log(f / 20) / math.log(1000)
    ny = py + ph / 2 - gain * ph / 36
    return f"{round(nx)} {round(ny)}"


def sig3(v):
    if v < 1000:
        return v
    p = 10 ** (math.floor(math.log10(v)) - 2)
    return math.floor(v / p + 0.5) * p


def eq(x, y, w, h, px_, py_):
    px, py, pw, ph = plot(x, y, w, h)
    t = min(max((px_ - px) / pw, 0.0), 1.0)
    freq = sig3(math.floor(20 * 1000**t + 0.5))
    gain = min(max((ph / 2 + 6 - (py_ - y)) * 36 / ph, -18), 18)
    gain = math.floor(abs(gain) * 10 + 0.5) / 10 * (1 if gain >= 0 else -1)
    return f"{freq:g} {gain:.1f}"


def param(text, ident):
    for line in text.splitlines():
        if line.startswith(ident + " "):
            m = re.search(r" = (\S+)$", line) or re.search(r"default (\S+)", line)
            return m.group(1) if m else ""
    return ""


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    kind, args = argv[1], argv[2:]
    if kind == "diff" and len(args) == 6:
        print(diff(args[0], args[1], *rect(args[2:])))
    elif kind == "count" and len(args) >= 6:
        print(count(args[0], *rect(args[1:5]), args[5:]))
    elif kind == "offset" and len(args) == 4:
        print(offset(args[0], *rect(args[1:])))
    elif kind == "last" and len(args) == 3:
        print(last(*args))
    elif kind == "lu" and len(args) == 1:
        print(lu(args[0]))
    elif kind == "node" and len(args) == 6:
        print(node(*[float(v) for v in args]))
    elif kind == "eq" and len(args) == 6:
        print(eq(*[float(v) for v in args]))
    elif kind == "param" and len(args) == 2:
        print(param(*args))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
