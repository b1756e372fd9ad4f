"""Ancient ruins: columns, lintels and broken arches of loose stone blocks. The rocket wakes up
tipped over above a flat altar stone: it rights itself, settles on the stone, then makes one hop
over to the hollow between two fallen slabs on the right, where the exit waits at the bottom:
whatever lands on the slabs slides down into it. The crystals lie along that hop."""

import math

from leveltool import Design

ALTAR = (1.64, 4.7, 1.6, 0.3)  # centre x, centre y, half width, half height: top at 5.0
HOLLOW = (9.0, 2.0)  # bottom of the hollow between the slabs
SLOPE = 10.0  # degrees
SLAB = 2.0  # half length of a slab


def slab(d, side):
    """A slab whose top face runs from the hollow's bottom outwards and up."""
    a = math.radians(SLOPE)
    hh = 0.3
    mx = HOLLOW[0] + side * SLAB * math.cos(a)
    my = HOLLOW[1] + SLAB * math.sin(a)
    cx = mx + side * hh * math.sin(a)
    cy = my - hh * math.cos(a)
    d.box(cx, cy, SLAB + 0.1, hh, angle=side * SLOPE)


def design():
    d = Design("3l41ID4ekQfH4KpXNr0R9y", "Ancient ruins", (1.64, 7.354, 55.209))
    d.box(0, -9.5, 18.5, 0.9, outer=True)  # the ground, top at -8.6
    d.box(*ALTAR)
    slab(d, -1)
    slab(d, 1)
    for x in (-14, -10, -6, 6, 10, 14):
        d.box(x, -6.1, 0.5, 2.5)  # columns
    d.box(-12, -3.3, 2.6, 0.3)
    d.box(12, -3.3, 2.6, 0.3)
    for y, hw in ((-8.0, 4.0), (-6.8, 3.0), (-5.6, 2.0)):
        d.box(0, y, hw, 0.6)  # temple steps
    d.box(-6, -2.5, 0.9, 0.4, 20)  # fallen stones
    d.box(6, -2.6, 0.8, 0.35, -15)
    for x in (-12, -4):  # broken arches
        d.box(x - 1.8, 1.5, 0.35, 1.2)
        d.box(x + 1.8, 1.5, 0.35, 1.2)
        d.box(x, 3.0, 2.3, 0.3)
    d.box(HOLLOW[0] - 1.6, HOLLOW[1] - 1.7, 0.4, 1.2)  # piers under the slabs
    d.box(HOLLOW[0] + 1.6, HOLLOW[1] - 1.7, 0.4, 1.2)
    d.box(15.5, 6.0, 1.2, 0.3)
    d.box(-15.5, 6.0, 1.2, 0.3)
    d.box(15.5, -1.0, 0.6, 0.8)  # a toppled block
    for p in CRYSTALS:
        d.crystal(*p)
    for p in [(-8, 1.5), (1.5, 1.0), (-3, -3.0), (3, -3.0), (-16.2, -7.6), (13.5, 6.5), (15.5, 2.5)]:
        d.trap(*p)
    d.exit(HOLLOW[0], HOLLOW[1] + 0.8)
    return d


# Along the hop from the altar stone down into the hollow, outside the room the start needs.
CRYSTALS = [(4.29, 7.5), (4.58, 7.34), (4.91, 7.13), (5.19, 6.92), (5.47, 6.69), (5.74, 6.44), (5.98, 6.2), (6.21, 5.94), (6.44, 5.67), (6.66, 5.38), (6.88, 5.07), (7.07, 4.79), (7.25, 4.5), (7.44, 4.2), (7.61, 3.89), (7.79, 3.57), (7.96, 3.23), (8.1, 2.94), (8.28, 2.63)]
