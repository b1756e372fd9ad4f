"""Down, left and right: drop down the shaft beside the shelves, shuffle left against the kerb, then
slide right along the whole floor into the dip at the far end, where the exit waits at the bottom."""

import math

from leveltool import Design


def slope(d, x0, y0, x1, y1, hh=0.3):
    """A box whose top face runs from (x0, y0) to (x1, y1)."""
    a = math.atan2(y1 - y0, x1 - x0)
    cx, cy = (x0 + x1) / 2 + math.sin(a) * hh, (y0 + y1) / 2 - math.cos(a) * hh
    d.box(cx, cy, math.hypot(x1 - x0, y1 - y0) / 2 + 0.05, hh, math.degrees(a), outer=True)


FLOOR = -8.7
DIP_X, DIP_DEPTH = 16.0, 0.45


def design():
    d = Design("3XVAsNxD1wvorvnPF5Tnv6", "Down, left and right", (-15.121, 6.788, 0))
    d.box(3.0, 4.0, 10.0, 0.3)  # upper shelf
    d.box(-3.0, -9.3, 16.0, 0.6, outer=True)  # floor, x -19..13, the dip beyond it
    d.box(-17.5, FLOOR + 0.05, 0.5, 0.05, outer=True)  # kerb at the left end
    slope(d, 13.0, FLOOR, DIP_X, FLOOR - DIP_DEPTH)
    slope(d, DIP_X, FLOOR - DIP_DEPTH, 19.0, FLOOR)
    d.box(6.0, -2.0, 9.0, 0.3)  # middle shelf
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(DIP_X, FLOOR - DIP_DEPTH + 0.8)
    return d


CRYSTALS = [(-15.121, 4.0), (-15.121, 1.0), (-15.121, -2.0), (-15.121, -5.0), (-15.121, -7.0),
            (-9.0, -7.9), (-5.0, -7.9), (-1.0, -7.9), (3.0, -7.9), (7.0, -7.9), (10.0, -7.9), (13.0, -7.9)]
TRAPS = [(x, 9.4) for x in (-12, -8, -4, 0, 4, 8, 12)]
TRAPS += [(x, 4.9) for x in (-4, 0, 4, 8, 12)]
TRAPS += [(x, 3.1) for x in (-4, 0, 4, 8, 12)]
TRAPS += [(x, -1.1) for x in (0, 4, 8, 12)]
TRAPS += [(x, -2.9) for x in (0, 4, 8, 12)]
TRAPS += [(-10.5, 2.0)]
