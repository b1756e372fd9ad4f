"""Couple of turns: a row of stone troughs under a ceiling of traps. The rocket hops left from the
start trough to the last trough, turns and hops back right one trough with a low hop, and turns
again to hop left into the exit's trough. The low crystals hang under the arc of an ordinary hop,
so the way back needs a flatter hop than the way out: shorter burn, longer tilt.
Troughs with steep sides take the slide out of every landing; their slopes are single edges, as a
slope split into short segments kicks a landing rocket at the joints."""

import math

from leveltool import Design

FLOOR = 4.85  # the troughs' bottoms; the start hangs a little above the first one
FLAT = 0.35  # half width of a trough's flat bottom: the rocket's legs just fit
SIDE, SLOPE = 0.8, 30.0  # a trough's sides: length and steepness
DX, DY = SIDE * math.cos(math.radians(SLOPE)), SIDE * math.sin(math.radians(SLOPE))
PITCH = 3.6  # an ordinary hop lands near the bottom of the next trough
S = 14.46
A, B, C = [round(S - PITCH * k, 3) for k in (1, 2, 3)]
CEILING = 8.95  # height of the hanging traps, above the arc of an ordinary hop
SEGMENTS = 311


def row():
    """The outline of the trough row. The start trough's bottom is the start stone (the level's one
    box), set into a notch."""
    top = [(C - PITCH / 2, FLOOR + DY)]
    for x in (C, B, A):
        top += [(x - FLAT - DX, FLOOR + DY), (x - FLAT, FLOOR), (x + FLAT, FLOOR), (x + FLAT + DX, FLOOR + DY)]
    top += [(S - FLAT - DX, FLOOR + DY), (S - FLAT, FLOOR), (S - FLAT, FLOOR - 0.6), (S + FLAT, FLOOR - 0.6),
            (S + FLAT, FLOOR), (S + FLAT + DX, FLOOR + DY), (S + PITCH / 2, FLOOR + DY)]
    return top + [(S + PITCH / 2, FLOOR - 0.8), (C - PITCH / 2, FLOOR - 0.8)]


def design():
    d = Design("5L0pM1ZVHE3mV0f5l6681Q", "Couple of turns", (S, 5.597, 0))
    d.box(S, FLOOR - 0.3, FLAT, 0.3)  # the start stone
    points = row()
    d.solid(points)  # one segment per edge
    rest = SEGMENTS - len(points)
    d.solid([(-19, -10), (19, -10), (19, -9), (-19, -9)], segments=rest // 2, outer=True)  # the ground
    d.solid([(-19, 10.5), (19, 10.5), (19, 11.5), (-19, 11.5)], segments=rest - rest // 2, outer=True)  # the roof
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(C, FLOOR + 0.8)
    return d


# Four on the ordinary hops' arcs going left, two under them on the low hop back to the right.
CRYSTALS = [(S - 1.0, 6.95), (S - 2.1, 7.45), (A - 2.1, 7.45), (B - 2.1, 7.45), (C + 0.95, 6.45), (C + 1.8, 5.95)]
TRAPS = [(round(-16 + 32 * i / 19, 3), CEILING) for i in range(20)]
TRAPS += [(1.2, 5.6), (17.0, 6.0)]  # past both ends of the row
TRAPS += [(round(-14 + 4 * i, 3), y) for y in (6.0, 3.0, -2.0, -7.0) for i in range(4)]  # the empty cave
TRAPS += [(4.0, 0.0), (10.0, 0.0)]
