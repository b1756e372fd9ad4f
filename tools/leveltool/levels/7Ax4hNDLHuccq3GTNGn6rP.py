"""Treasure cave: a gallery of stone troughs high in a cave of stalactites and stalagmites. The
rocket wakes up tipped over above the first trough: one short burn of the right engine rights it and
it rocks to rest at the bottom. It hops right from trough to trough, turns for a low hop back that
takes the two crystals hanging under the ordinary arcs, hops right again, and passes under the low
stalactite with a low hop that takes the crystal beneath it; a last, longer hop drops into the
treasure chamber's trough with the exit.
Troughs with steep sides take the slide out of every landing; the flat ledges between them catch a
low hop and let the rocket slide on into the next trough, where it needs a longer wait to settle."""

import math

from leveltool import Design

FLAT = 0.35  # half width of a trough's flat bottom: the rocket's legs just fit
SIDE, SLOPE = 0.8, 30.0  # a trough's sides: length and steepness
DX, DY = SIDE * math.cos(math.radians(SLOPE)), SIDE * math.sin(math.radians(SLOPE))
S = -15.726  # the start trough, right under the start
PITCH = 3.6  # an ordinary hop lands near the bottom of the next trough
FLOOR = 5.85
DROP = 1.0  # the exit's trough lies this much lower, one longer hop on
TROUGHS = [(round(S + PITCH * k, 3), FLOOR) for k in range(5)] + [(round(S + PITCH * 4 + 3.9, 3), FLOOR - DROP)]
BOXES = 62


def slope(d, x0, y0, x1, y1, hh=0.3):
    """A box whose top face runs from (x0, y0) to (x1, y1)."""
    a = math.atan2(y1 - y0, x1 - x0)
    cx, cy = (x0 + x1) / 2 + math.sin(a) * hh, (y0 + y1) / 2 - math.cos(a) * hh
    d.box(cx, cy, math.hypot(x1 - x0, y1 - y0) / 2 + 0.05, hh, math.degrees(a))


def trough(d, x, y):
    d.box(x, y - 0.3, FLAT, 0.3)
    slope(d, x - FLAT - DX, y + DY, x - FLAT, y)
    slope(d, x + FLAT, y, x + FLAT + DX, y + DY)


def design():
    d = Design("7Ax4hNDLHuccq3GTNGn6rP", "Treasure cave", (S, 8.187, -63.099))
    for x, y in TROUGHS:
        trough(d, x, y)
    for (x0, y0), (x1, y1) in zip(TROUGHS, TROUGHS[1:]):
        slope(d, x0 + FLAT + DX, y0 + DY, x1 - FLAT - DX, y1 + DY)  # ledges between the troughs
    last = TROUGHS[-1][0]
    d.box(last + 1.8, 5.5, 0.6, 1.2)  # the block behind the exit
    d.box((S - 1.5 + last + 2.4) / 2, 4.3, (last + 2.4 - S + 1.5) / 2, 0.5)  # the gallery's rock shelf
    for x in (-14.9, -9.5, -2.0, 6.5):
        d.box(x, 3.3, 0.45, 0.5)  # stalactites under the shelf
    for x, y in ((-13.9, 2.6), (-7.1, 2.6), (4.8, 2.8), (10.8, 3.0), (15.9, 2.6)):
        d.box(x, y, 0.5, 0.3)  # ledges in the lower cave
    for x, _ in TROUGHS[1:-1]:
        if x != TRAPS[1][0]:
            d.box(x, 9.6, 0.3, 0.4)  # stalactites over the troughs
    d.box(-3.2, 9.125, 0.7, 0.875)  # the low stalactite: only a flat hop passes under it
    d.box(-9.0, 10.6, 8.7, 0.4, outer=True)  # the roof over the gallery
    d.box(9.5, 9.6, 8.5, 0.4, outer=True)
    for x in (8.0, 11.0, 14.0):
        d.box(x, 8.7, 0.4, 0.5)
    d.box(17.3, 0.0, 0.5, 9.2, outer=True)  # the right wall
    rest = BOXES - len(d.boxes)
    # The floor far below: stalagmites of stacked stones, each a little narrower than the one under it.
    heights = [2, 1, 3, 2, 1, 3, 2]
    floor_blocks = rest - sum(heights)
    for i in range(floor_blocks):
        w = 36.0 / floor_blocks
        d.box(-18 + w * (i + 0.5), -9.5, w / 2, 0.5, outer=True)
    for i, h in enumerate(heights):
        x = -14 + 28 * i / (len(heights) - 1)
        for k in range(h):
            d.box(x, -8.5 + k, 0.7 - 0.15 * k, 0.5)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(last, TROUGHS[-1][1] + 0.8)
    return d


# On the apexes of the ordinary hops, in the second trough, and two under the ordinary arcs where
# only the low hop back passes.
CRYSTALS = [(-13.1, 8.36), (-12.126, 6.6), (-10.1, 8.45), (-6.0, 7.45), (-6.6, 7.15), (-3.9, 7.45), (0.6, 8.44)]
TRAPS = [(4.4, 7.6), (TROUGHS[2][0], 8.9)]
