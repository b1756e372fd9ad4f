"""Secret passage: a field of traps over solid rock. The rocket wakes up tipped over above the rock,
rights itself and settles in a trough; one hop on, the way goes in under an overhang of the rock
and along a passage so low that only a flat hop fits, trough to trough, until the floor drops
away to the exit. A trough's steep sides take the slide out of every landing."""

from leveltool import Design

FLAT = 0.35  # half width of a trough's flat bottom: the rocket's legs just fit
DX, DY = 1.04, 0.6
FLOOR = 5.9  # bottom of the troughs
A, B, C, D, E = -0.447, 3.053, 6.553, 10.053, 13.553
DEEP = 5.3  # bottom of the exit's trough, a step down at the end of the passage
ROOF = 7.962  # underside of the overhang: low enough that one more tick of thrust on a flat hop scrapes it
TOP = 8.9  # top of the overhang
MOUTH = 4.8  # where the overhang begins


def trough(x, y):
    """Points of a trough cut into a surface at y + DY, left to right."""
    return [(x - FLAT - DX, y + DY), (x - FLAT, y), (x + FLAT, y), (x + FLAT + DX, y + DY)]


def design():
    d = Design("1U3CbzfD9RP5vC6zHEVFh7", "Secret passage", (-0.447, 8.179, -37.838))
    rock = [(-19, -12), (19, -12), (19, ROOF), (17.0, ROOF), (17.0, DEEP + DY)]
    rock += trough(E, DEEP)[::-1][:3]  # its left side runs all the way up to the last trough's rim
    for x in (D, C, B, A):
        rock += trough(x, FLOOR)[::-1]
    rock += [(-2.6, FLOOR + DY), (-2.6, 2.5), (-19, 2.5)]
    d.solid(rock, segments=46, outer=True)
    d.solid([(MOUTH, ROOF), (17.0, ROOF), (19, ROOF), (19, TOP), (MOUTH, TOP)], segments=30, outer=True)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(E, DEEP + 0.8)
    return d


# Along the four hops and in the troughs of the passage.
CRYSTALS = [(1.87, 7.0), (3.053, 6.45), (4.75, 7.1), (6.553, 6.45), (8.28, 7.1), (10.053, 6.45), (11.53, 7.2),
            (12.69, 6.5)]
# The field: lying on the low rock, in rows above it and along the top of the view; and behind the
# exit's trough, for a drop that runs too far.
TRAPS = [(round(-17.0 + 2.2 * i, 3), 3.1) for i in range(7)]
TRAPS += [(round(-16.0 + 2.6 * i, 3), y) for y in (5.0, 7.2) for i in range(5)]
TRAPS += [(round(-14.7 + 2.6 * i, 3), y) for y in (6.1, 8.3) for i in range(4)]
TRAPS += [(round(-17.0 + 2.6 * i, 3), 9.4) for i in range(1, 5)]
TRAPS += [(15.9, 6.5), (16.3, 7.3)]
TRAPS += [(round(5.6 + 2.2 * i, 3), TOP + 0.56) for i in range(6)]  # lying on the overhang
