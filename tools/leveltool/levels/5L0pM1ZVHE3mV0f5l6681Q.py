"""Couple of turns: left along the top, round the end of the upper shelf and right along the
middle, round the lower shelf and left along the bottom to the exit."""

import math

from leveltool import Design, arc

# Resting places are shallow troughs: the rocket has no grip on the ground, and a rocket sliding
# across the flat bottom climbs a side and comes back, losing speed at every bend.
TROUGH_FLAT = 0.5
TROUGH_RUN = 0.7
TROUGH_SLOPE = 20.0


def cradles(y, xs):
    """Points of a top edge at height y, walked from right to left, with a trough at each x."""
    depth = TROUGH_RUN * math.tan(math.radians(TROUGH_SLOPE))
    points = []
    for x in sorted(xs, reverse=True):
        points += [(x + TROUGH_FLAT + TROUGH_RUN, y), (x + TROUGH_FLAT, y - depth), (x - TROUGH_FLAT, y - depth),
                   (x - TROUGH_FLAT - TROUGH_RUN, y)]
    return points


def design():
    d = Design("5L0pM1ZVHE3mV0f5l6681Q", "Couple of turns", (14.46, 5.597, 0))
    d.box(14.46, 4.55, 1.0, 0.3)  # the start pad
    upper = [(-12.5, 2.5), (19, 2.5), (19, 3.5)] + cradles(3.5, (6.5, 1.0, -5.0)) + arc(-12.5, 3.0, 0.5, 90, 270, 16)[:-1]
    d.solid(upper, segments=110, outer=True)
    lower = [(-19, -4.0)] + arc(12.5, -3.5, 0.5, -90, 90, 16) + cradles(-3.0, (9, 3, -3, -9, -14.5)) + [
        (-19, -3.0)]
    d.solid(lower, segments=110, outer=True)
    d.solid([(-19, -12), (19, -12), (19, -9.2)] + cradles(-9.2, (14.5, 9, 3, -3, -9)) + [(-19, -9.2)],
            segments=91, outer=True)
    for p in [(0, 6.5), (-10, 6.0), (-15.5, 0.5), (0, -0.3), (10, -0.3), (-2, -6.6)]:
        d.crystal(*p)
    traps = [(round(-16 + 3.2 * i, 3), 9.4) for i in range(11)]
    traps += [(-17.2, y) for y in (-1, 1, 3, 5, 7)]
    traps += [(17.2, y) for y in (-8, -6, -4, -2, 0)]
    traps += [(x, 1.95) for x in (-9, -3, 3, 9)]
    traps += [(x, -2.4) for x in (-6, 0, 6)]
    traps += [(x, -8.6) for x in (-12, -6, 0, 6)]
    traps += [(x, -4.6) for x in (-9, -3, 3, 9)]
    traps += [(x, 4.1) for x in (-8, -2, 4, 9)]
    for p in traps:
        d.trap(*p)
    d.exit(-15.5, -8.7)
    return d
