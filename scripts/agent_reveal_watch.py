#!/usr/bin/env python3
"""Watches one channel rack row of the main window while an agent's edit to it is revealed, for
scripts/agent-window-test. The demo pace must be "slow" and the call must set eight steps of an empty row:
the reveal then shows them 190 ms apart, the last one 1.33 s after the edit landed.

  agent_reveal_watch.py rise WID COLOUR OUT -- COMMAND...
  agent_reveal_watch.py press WID COLOUR OUT -- COMMAND...

COLOUR (rrggbb) is the row's channel colour, which fills its name chip; the agent's steps are the
cells filled with #45445f right of the chip. COMMAND is the agent's call (tavrin-cli call set_steps …),
started after a first screenshot has found the row empty; its output goes to OUT.json. Screenshots are
taken one after another, as fast as xwd goes.

rise: the count of shown steps must go up through a value between 1 and 7 before it reaches 8, and never
go down; the screenshots must show the reveal running for more than 600 ms (the pace "normal" takes
0.525 s in all), which tells the slow pace that the press check counts on.
press: as soon as a screenshot shows the reveal running (1 to 7 steps), the left button is pressed in
the empty rack body below the rows. A screenshot finished before the reveal could have ended by itself
(1.33 s after COMMAND was started, as the edit landed later) must then show all 8.

Prints one line of what was seen (the counts, with the milliseconds since COMMAND was started); saves
OUT-*.xwd of the screenshots worth looking at. Exit status 0 when the check holds, 1 when not.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_png import read_xwd  # noqa: E402

AGENT_CELL = (0x45, 0x44, 0x5F)
PANEL = (0x20, 0x26, 0x2D)
STEPS = 8
REVEAL_S = 7 * 0.190  # the slow pace: the last of eight steps 7 gaps of 190 ms after the edit


class Shot:
    def __init__(self, wid, path):
        self.path = path
        self.start = time.monotonic()
        subprocess.run(["xwd", "-silent", "-id", wid, "-out", path], check=True)
        self.end = time.monotonic()
        self.width, self.height, self.pixel = read_xwd(path)

    def keep(self, path):
        os.replace(self.path, path)
        self.path = path


def find_chip(shot, colour):
    """The name chip of the row, from its widest run of the colour (a selected row's outline, in the same
    colour, runs much wider): (x of that run's middle, clear of the name at the chip's left and of the AI
    tag at its right; y)."""
    best = None  # (run, x, y)
    for y in range(100, shot.height - 100, 2):
        run = 0
        for x in range(200, min(shot.width, 900) + 1):
            if x < min(shot.width, 900) and shot.pixel(x, y) == colour:
                run += 1
                continue
            if 60 <= run <= 300 and (best is None or run > best[0]):
                best = (run, x - run, y)
            run = 0
    if best is None:
        return None
    return best[1] + best[0] // 2, best[2]


def count_steps(shot, colour, chip_x):
    """(y of the row's middle, the number of agent cells on it); y None when the chip is not in column
    chip_x. The chip is the longest run of its colour down that column."""
    best, start, run = 0, 0, 0
    for y in range(shot.height):
        run = run + 1 if shot.pixel(chip_x, y) == colour else 0
        if run > best:
            best, start = run, y - run + 1
    if best < 10:
        return None, 0
    y = start + best // 2
    runs, inside = 0, False
    for x in range(chip_x, shot.width):
        cell = shot.pixel(x, y) == AGENT_CELL
        runs += cell and not inside
        inside = cell
    return y, runs


def press_point(shot, row_y):
    """A point in the rack's empty body below the rows: the middle of the first stretch of at least 60 px
    of the panel's colour straight down from the row, at a third of the window's width from the right."""
    x = shot.width - shot.width // 3
    run = 0
    for y in range(row_y, shot.height - 60):
        run = run + 1 if shot.pixel(x, y) == PANEL else 0
        if run == 60:
            y0 = y - 59
            if all(shot.pixel(x + dx, y0 + 30) == PANEL for dx in range(-100, 101, 10)):
                return x, y0 + 30
            run = 0
    return None


def main():
    mode, wid, colour, out = sys.argv[1:5]
    if sys.argv[5] != "--" or mode not in ("rise", "press"):
        sys.exit(__doc__)
    command = sys.argv[6:]
    colour = tuple(int(colour[i : i + 2], 16) for i in (0, 2, 4))
    cur = out + "-cur.xwd"

    first = Shot(wid, cur)
    chip = find_chip(first, colour)
    if chip is None:
        print(f"no rack row with a name chip of #{sys.argv[3]}")
        return 1
    chip_x, _ = chip
    # The row must be empty; an edit that emptied it may still be on its way to the screen.
    waited = time.monotonic()
    while True:
        row_y, before = count_steps(first, colour, chip_x)
        if row_y is not None and before == 0:
            break
        if time.monotonic() - waited > 3:
            print(f"the row shows {before} agent steps before the call")
            return 1
        time.sleep(0.05)
        first = Shot(wid, cur)
    first.keep(out + "-before.xwd")
    target = None
    if mode == "press":
        target = press_point(first, row_y + 30)
        if target is None:
            print(f"no empty rack body below the row at y {row_y}")
            return 1

    with open(out + ".json", "w") as reply:
        t0 = time.monotonic()
        call = subprocess.Popen(command, stdout=reply, stderr=subprocess.STDOUT)
    ms = lambda t: round((t - t0) * 1000)  # noqa: E731
    seen = []  # (start, end, count) of each screenshot since the call; count None when the row was not found
    pressed = None  # (start, end) of xdotool's press
    ran = None  # ms that the reveal was seen running at least
    verdict = None
    while verdict is None:
        shot = Shot(wid, cur)
        y, n = count_steps(shot, colour, chip_x)
        last = seen[-1][2] if seen else 0
        seen.append((shot.start, shot.end, n if y is not None else None))
        if y is None:
            verdict = f"the row left column {chip_x}"
        elif last is not None and n < last:
            verdict = f"the count went down from {last} to {n}"
        elif mode == "rise" and n >= STEPS:
            shot.keep(out + "-after.xwd")
            middle = [start for start, _, c in seen if c is not None and 0 < c < STEPS]
            if not middle:
                verdict = "the steps came at once, none in between was shown"
            else:
                # The reveal ran at least from the end of the first screenshot with a step to the start of
                # the last one without all: more than the 0.525 s of the pace "normal" shows the slow pace.
                ran = round((middle[-1] - next(end for _, end, c in seen if c)) * 1000)
                verdict = "ok" if ran > 600 else f"the reveal ran for as little as {ran} ms: not the slow pace"
        elif mode == "rise" and n == STEPS // 2 and last != n:
            shot.keep(out + "-running.xwd")
        elif mode == "press" and pressed is None and 0 < n < STEPS:
            shot.keep(out + "-running.xwd")
            p0 = time.monotonic()
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(target[0]), str(target[1]), "click", "1"],
                           check=True)
            pressed = (p0, time.monotonic())
        elif mode == "press" and n >= STEPS:
            shot.keep(out + "-after.xwd")
            if pressed is None:
                verdict = "the reveal was not seen running before all steps showed"
            elif shot.end - t0 < REVEAL_S:
                verdict = "ok"
            else:
                verdict = (f"all steps showed only {ms(shot.end)} ms after the call, when the reveal could have "
                           "ended by itself")
        if verdict is None and time.monotonic() - t0 > 8:
            verdict = "not all steps showed within 8 s"
    code = call.wait(timeout=30)
    if code != 0 and verdict == "ok":
        verdict = f"the call failed (status {code})"
    # Each count with the ms (since the call started) at the end of the first screenshot that showed it.
    changes = [(end, c) for i, (_, end, c) in enumerate(seen) if i == 0 or seen[i - 1][2] != c]
    report = f"{len(seen)} screenshots, " + " ".join(f"{'?' if c is None else c}@{ms(end)}" for end, c in changes)
    if ran is not None:
        report += f", running for at least {ran} ms"
    if pressed:
        report += f"; pressed at ({target[0]}, {target[1]}) {ms(pressed[0])}-{ms(pressed[1])} ms"
    print(f"{verdict}: {report}")
    return 0 if verdict == "ok" else 1


if __name__ == "__main__":
    sys.exit(main())
