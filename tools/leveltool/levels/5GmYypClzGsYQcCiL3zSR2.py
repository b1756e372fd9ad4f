"""Two options: a hall of troughs in the rock, and to the right a slab of rock that splits the way in
two. Collect the crystals in the hall with a hop to the left and back, then choose: under the slab
runs a passage so low that only flat hops fit, trough to trough, to the lower exit; over it, one big
hop up onto the slab and a slide along its top into the dip of the upper exit. A trough's steep
sides take the slide out of every landing."""

from leveltool import Design

FLAT = 0.35  # half width of a trough's flat bottom: the rocket's legs just fit
DX, DY = 1.04, 0.6  # a trough's side: 1.2 m at 30 degrees
FLOOR = -1.05  # bottom of the hall's troughs, the start trough's among them
H, S, T1, T2, T3, X = -13.555, -10.055, -6.555, -3.055, 0.445, 3.945
MOUTH = -4.8  # where the slab begins
UNDER = FLOOR + 2.077  # the slab's underside: 1.5 cm over a flat hop, which one more tick of thrust scrapes
TOP = 1.6  # the slab's top, along which the upper way slides
UPPER = 10.0  # the upper exit's dip
CEILING = 8.5
SHALLOW = (0.82, 0.475)  # the passage's troughs: shallower, they hold a landing less surely


def trough(x, y, dx=DX, dy=DY):
    """Points of a trough cut into a surface at y + DY, left to right; a shallow one has a step up at
    its rims."""
    pts = [(x - FLAT - dx, y + dy), (x - FLAT, y), (x + FLAT, y), (x + FLAT + dx, y + dy)]
    if dy < DY:
        pts = [(x - FLAT - dx, y + DY)] + pts + [(x + FLAT + dx, y + DY)]
    return pts


def design():
    d = Design("5GmYypClzGsYQcCiL3zSR2", "Two options", (-10.055, -0.129, 0))
    # The rock: the hall's floor and the passage's, the right wall and the ceiling, in one piece.
    rock = [(-19, -12), (19, -12), (19, 12), (-19, 12), (-19, CEILING), (17.5, CEILING), (17.5, FLOOR + DY)]
    for x in (X, T3, T2, T1, S, H):
        rock += trough(x, FLOOR, *(SHALLOW if x in (T2, T3) else (DX, DY)))[::-1]
    rock += [(-19, FLOOR + DY)]
    d.solid(rock, segments=100, outer=True)
    slab = [(MOUTH, UNDER), (6.0, UNDER), (6.0, 0.7), (12.5, 0.7), (12.5, TOP)]
    slab += trough(UPPER, TOP - DY)[::-1] + [(MOUTH, TOP)]
    d.solid(slab, segments=48)
    d.box(-19.3, 3.8, 0.3, 4.6, outer=True)  # the hall's left wall
    for x, y in ((-15.0, 5.2), (-8.5, 6.3), (-2.0, 6.0), (4.5, 5.0), (14.5, 4.8)):
        d.box(x, y, 1.0, 0.25)  # ledges off the way
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(UPPER, TOP - DY + 0.8)
    d.exit(X, FLOOR + 0.8)
    return d


# Along the hops in the hall: out to the left-hand trough, in it, and on to the first trough on the right.
# The two hung highest sit at the tops of the hops back and on: a lean or a push a tick short passes under them.
CRYSTALS = [(-11.3, 0.5), (-12.5, 0.5), (-13.555, -0.6), (-11.85, 1.05), (-8.25, 0.925), (-7.6, 0.5), (-6.555, -0.6)]
# The hall's upper half, hanging from the ceiling, over the slab and behind both exits.
TRAPS = [(round(-16.8 + 2.4 * i, 3), y) for y in (2.3, 4.0) for i in range(4)] + [(16.7, 4.5), (-16.8, 6.0)]
TRAPS += [(round(-15.6 + 2.4 * i, 3), 7.6) for i in range(5)]
TRAPS += [(round(-2.0 + 2.6 * i, 3), 7.9) for i in range(8)]
TRAPS += [(round(-1.0 + 2.6 * i, 3), 3.3) for i in range(7)]
TRAPS += [(16.7, 2.5), (16.7, 0.6)] + [(round(7.5 + 1.6 * i, 3), 0.125) for i in range(6)]  # behind the lower exit
TRAPS += [(12.0, 2.2), (15.5, 2.0), (15.5, 6.5)]  # past the upper exit
