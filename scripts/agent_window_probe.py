#!/usr/bin/env python3
"""Looks at a screenshot of the main window (an xwd dump) for scripts/agent-window-test.

  agent_window_probe.py DUMP MODE

Modes (exit status 0 when found, 1 when not):
  strip-tag      the agent strip shows the violet AI tag (the agent is busy)
  busy-violet    the AI tag, the status bar chip's dot and the newest log line's dot are all violet
  drawer         the activity drawer is open: the newest entries, edits that can still be undone, begin
                 with violet bars at its left; the older ones, the flood that an undo took back, do not
  kick-pan-knob  prints "X Y", the centre of the pan knob on the rack row whose name chip is #d9735b
  strip-y        prints the y of the agent strip's middle
  strip-text     prints a digest of the strip's status text (left of its buttons), to see it change
  drawer-text    prints a digest of the drawer's list (its rows, left of the scrollbar), to see it scroll
"""
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import read_xwd  # noqa: E402

VIOLET = "b9a2ff"
KICK = (0xD9, 0x73, 0x5B)


def main():
    width, height, pixel = read_xwd(sys.argv[1])
    mode = sys.argv[2]

    def hexat(x, y):
        return "%02x%02x%02x" % pixel(x, y)

    def count(xs, y, colour):
        return sum(1 for x in xs if hexat(x, y) == colour)

    # The drawing surface starts below the native menu bar, at the title bar's first row. The title bar
    # is 36 px high, the transport bar 60 px, then the 48 px agent strip; the status bar is the last
    # 24 px and the log line the 32 px above it.
    top = next((y for y in range(0, 80) if hexat(600, y) == "171b20"), 0)
    strip_y, status_y, log_y = top + 36 + 60 + 24, height - 12, height - 24 - 16

    if mode == "strip-tag":
        return count(range(200, 400), strip_y, VIOLET) >= 3
    if mode == "busy-violet":
        tag = count(range(200, 400), strip_y, VIOLET) >= 3
        chip = count(range(width - 200, width), status_y, VIOLET) >= 2  # the chip's 6 px dot
        line = count(range(0, 40), log_y, VIOLET) >= 2  # the undoable entry's 8 px dot
        if not (tag and chip and line):
            print(f"AI tag {tag}, chip dot {chip}, log line dot {line}", file=sys.stderr)
        return tag and chip and line
    if mode == "drawer":
        # The drawer (360 px at the right) marks undoable entries with a narrow violet bar at its left.
        def bars(ys):
            return sum(1 for y in ys if count(range(width - 360, width - 330), y, VIOLET))
        newest, oldest = bars(range(top + 150, top + 250, 2)), bars(range(log_y - 220, log_y - 20, 2))
        if not (newest >= 8 and oldest == 0):
            print(f"violet bars: {newest} among the newest rows, {oldest} among the oldest shown", file=sys.stderr)
        return newest >= 8 and oldest == 0
    if mode == "strip-y":
        print(strip_y)
        return True
    if mode == "strip-text":
        band = bytes(c for y in range(strip_y - 10, strip_y + 10) for x in range(200, width - 400) for c in pixel(x, y))
        print(hashlib.sha1(band).hexdigest())
        return True
    if mode == "drawer-text":
        band = bytes(c for y in range(top + 150, log_y - 20, 3) for x in range(width - 360, width - 12, 2) for c in pixel(x, y))
        print(hashlib.sha1(band).hexdigest())
        return True
    if mode == "kick-pan-knob":
        # The name chip is the widest run of the channel's colour; the pan knob's centre lies 70 px left
        # of the chip's left edge (the rack's row metrics), level with the chip's middle.
        rows = []
        for y in range(top + 100, height - 100, 2):
            run = best = start = best_start = 0
            for x in range(200, min(width, 900)):
                if pixel(x, y) == KICK:
                    start = x if run == 0 else start
                    run += 1
                    if run > best:
                        best, best_start = run, start
                else:
                    run = 0
            if best >= 60:
                rows.append((y, best_start))
        if not rows:
            return False
        print(rows[0][1] - 70, (rows[0][0] + rows[-1][0]) // 2)
        return True
    sys.exit(f"agent_window_probe: unknown mode {mode}")


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
