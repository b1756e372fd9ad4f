"""Just be careful: stone troughs in a row under a low ceiling of traps, with a trap in every gap
between them. The rocket hops left from the start stone into the first trough, rocks to rest at
its bottom, and hops on from trough to trough; the exit waits at the bottom of the last one. Hop
too high and the ceiling takes the rocket, too short or too long and a gap does.
A trough's steep sides take the slide out of a landing within a few seconds of rocking."""

import math

from leveltool import Design

BOTTOM = -5.85  # the start stone's top and the troughs' bottoms; the start hangs a little above
FLAT = 0.35  # half width of a trough's flat bottom: the rocket's legs just fit
SIDE, SLOPE = 0.8, 30.0  # a trough's sides: length and steepness, steep enough to take a slide out
PITCH = 3.5
TROUGHS = [round(5.027 - PITCH * k, 3) for k in range(1, 3)]
CEILING = -1.5  # height of the hanging traps


def slope(d, x0, y0, x1, y1, hh=0.3):
    """A box whose top face runs from (x0, y0) to (x1, y1)."""
    a = math.atan2(y1 - y0, x1 - x0)
    cx, cy = (x0 + x1) / 2 + math.sin(a) * hh, (y0 + y1) / 2 - math.cos(a) * hh
    d.box(cx, cy, math.hypot(x1 - x0, y1 - y0) / 2 + 0.05, hh, math.degrees(a))


def trough(d, x):
    dx, dy = SIDE * math.cos(math.radians(SLOPE)), SIDE * math.sin(math.radians(SLOPE))
    d.box(x, BOTTOM - 0.3, FLAT, 0.3)
    slope(d, x - FLAT - dx, BOTTOM + dy, x - FLAT, BOTTOM)
    slope(d, x + FLAT, BOTTOM, x + FLAT + dx, BOTTOM + dy)


def design():
    d = Design("5kCTVEJDXnxrQF4P2QF1O5", "Just be careful", (5.027, -5.105, 0))
    d.box(0, -9.5, 19, 0.5, outer=True)  # the ground far below
    d.box(5.027, BOTTOM - 0.25, 1.2, 0.25)  # the start stone
    for x in TROUGHS:
        trough(d, x)
    for x in (-14.5, -10.5, -6.5, 8.5, 13.0):
        d.box(x, BOTTOM + 0.6, 1.5, 0.25)  # ledges off the way
    for x in (-17.3, -12.5, 12.5, 17.3):
        d.box(x, 4.5, 0.25, 2.0)  # pillars
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(TROUGHS[-1], BOTTOM + 0.8)
    return d


# Along the two hops and at the bottom of the first trough.
CRYSTALS = [(4.34, -4.09), (3.27, -3.32), (2.31, -3.52), (1.86, -3.98), (1.527, -5.25), (0.8, -3.84),
            (-0.08, -3.13), (-0.87, -3.41), (-1.61, -4.63)]
TRAPS = [(round(-17 + 34 * i / 23, 3), CEILING) for i in range(24)]
TRAPS += [(round(x + PITCH / 2, 3), BOTTOM - 0.9) for x in TROUGHS]
TRAPS += [(round(-16.0 + 32 * i / 6, 3), y) for y in (1.0, 4.5, 8.0) for i in range(7)]
TRAPS += [(2.7, 6.25)]
