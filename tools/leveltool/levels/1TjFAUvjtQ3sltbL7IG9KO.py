"""Smooth ride: a winding tube from the upper left to the right, lined with traps along both
walls and with traps in the middle that swap sides, so the rocket weaves along a smooth lane; a
gap in the lower row at the bottom of the dip leaves a place to stand. The rocket starts upside
down with room below to turn over."""

import math

from leveltool import Design

HALF_WIDTH = 4.5


def centre(x):
    return 1.5 + 2.5 * math.cos(math.pi * (x + 12.5) / 16)


def design():
    d = Design("1TjFAUvjtQ3sltbL7IG9KO", "Smooth ride", (-12.53, 6.381, -180))
    xs = [-19 + 38 * i / 72 for i in range(73)]
    upper = [(x, centre(x) + HALF_WIDTH) for x in xs] + [(19, 12), (-19, 12)]
    lower = [(x, centre(x) - HALF_WIDTH) for x in xs] + [(19, -12), (-19, -12)]
    d.solid(upper, segments=75, outer=True)
    d.solid(lower, segments=75, outer=True)
    # Traps line both walls, leaving a narrower tube; single traps inside it swap sides.
    for i in range(18):
        x = -9.5 + 1.5 * i
        d.trap(x, centre(x) + 3.5)
        if i not in (8, 9):  # a bay in the trough where the rocket can stand on the floor
            d.trap(x, centre(x) - 3.5)
    for dy in (3.2, -3.2):
        d.trap(-17.0, centre(-17.0) + dy)
    middles = [-8.0 + 2.95 * k for k in range(9)]
    for k, x in enumerate(middles):
        side = 1.0 if k % 2 == 0 or k == 7 else -1.0  # two in a row on the steep climb
        d.trap(x, centre(x) + 1.1 * side)
        d.crystal(x, centre(x) - 1.1 * side)
    for k in (0, 2, 4, 6, 7):
        x = middles[k] + 1.5
        d.crystal(x, centre(x))
    for x, dy in ((-15.5, -1.0), (-10.0, -1.5), (-16.5, 1.5)):
        d.crystal(x, centre(x) + dy)
    d.exit(17.0, centre(17.0))
    return d
