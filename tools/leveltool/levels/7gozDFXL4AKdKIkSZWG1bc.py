"""Industrial zone: a yard of girders on supports with crates. Hop off the start pad down onto the
long low girder, coast along it under the hanging traps and slide off its far end into the dip,
where the exit waits at the bottom: a slide of any speed settles there."""

import math

from leveltool import Design


def slope(d, x0, y0, x1, y1, hh=0.3):
    """A box whose top face runs from (x0, y0) to (x1, y1)."""
    a = math.atan2(y1 - y0, x1 - x0)
    cx, cy = (x0 + x1) / 2 + math.sin(a) * hh, (y0 + y1) / 2 - math.cos(a) * hh
    d.box(cx, cy, math.hypot(x1 - x0, y1 - y0) / 2 + 0.05, hh, math.degrees(a), outer=True)


GIRDER = -5.0  # top of the long low girder the rocket slides along
DIP_X, DIP_DEPTH = 16.0, 0.45


def design():
    d = Design("7gozDFXL4AKdKIkSZWG1bc", "Industrial zone", (-5.982, -2.697, 0))
    d.box(0, -9.4, 19, 0.6, outer=True)  # the yard, top at -8.8
    d.box(-6, -3.75, 1.2, 0.3)  # the start pad
    d.box(-6, -6.425, 0.25, 2.375)  # its column
    d.box(3.625, GIRDER - 0.25, 9.375, 0.25)  # the long low girder, x -5.75..13
    slope(d, 13.0, GIRDER, DIP_X, GIRDER - DIP_DEPTH)
    slope(d, DIP_X, GIRDER - DIP_DEPTH, 19.0, GIRDER)
    d.box(19.3, GIRDER + 1.0, 0.3, 2.0, outer=True)  # end wall behind the dip
    for x in (-2, 4, 10):  # supports of the low girder
        d.box(x, -7.15, 0.25, 1.65)
    d.box(DIP_X, -7.275, 0.25, 1.525)  # support under the dip
    d.box(-12.5, -5.5, 3.5, 0.25)  # the left girder and its supports
    for x in (-15, -10):
        d.box(x, -7.275, 0.25, 1.525)
    d.box(-12, 0.5, 3.0, 0.25)  # the upper girders
    d.box(-14, -2.5, 0.25, 2.75)
    d.box(12, 0.5, 3.0, 0.25)
    d.box(0, -1.5, 2.0, 0.25)
    d.box(-5, 4.5, 3.0, 0.25)
    d.box(5, 4.5, 3.0, 0.25)
    for x, y, hw, hh in [(-4, 5.1, 0.6, 0.35), (4, 5.1, 0.6, 0.35), (6, -8.3, 0.5, 0.5)]:
        d.box(x, y, hw, hh)  # crates
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(DIP_X, GIRDER - DIP_DEPTH + 0.8)
    return d


# Along the flown path: off the pad, down onto the girder and all along it to the dip.
CRYSTALS = [(-5.0, -2.3), (-3.7, -2.5), (-2.3, -4.4)] + [(x, -4.5) for x in (-1.0, 0.8, 2.6, 4.4, 6.2, 8.0, 9.8, 11.6)]
CRYSTALS += [(13.3, -4.6), (14.6, -4.75)]
TRAPS = [(-12, -4.65), (-11, -0.35), (11, -0.35), (-10, 1.35), (10, 1.35), (-5, 3.65), (5, 3.65),
         (-7.5, 5.35), (7.5, 5.35), (0, 8.5), (-9, 8.5), (9, 8.5), (-16, 5), (16, 5),
         (-3.8, -8.2), (2.5, -8.2), (-12.5, -8.2), (12.5, -8.2), (5, -2.0), (10, -2.0)]
