"""Smooth ride: a tube lined with traps, its floor one smooth track. The rocket starts upside down
high on the left and must turn over as it falls, landing upright on the high flat; from there it
rides down into the valley and up onto the ledge on the far side, gathering the crystals along the
floor, jumps the narrow slot in the ledge while still sliding and slides on into the exit's dip.
A turn that ends tilted falls over on the flat, one that thrusts too long meets the traps
overhead; the turn also sets the pace of the ride, and so when the rocket reaches the slot."""

import math

from leveltool import Design

HIGH, DEPTH, HALF = 0.0, 4.0, 10.0  # the high flat, how deep the valley is below it, its half width
RISE, LEDGE = 10.0, 0.8  # the climb out of the valley ends at x = RISE on a ledge LEDGE below the flat
DIP_X, SLOT_X = 16.0, 12.6  # the exit's dip on the ledge, and the slot to jump before it
SLOT_HW, SLOT_DEPTH = 0.35, 1.2
TOP = 11.0  # the tube's ceiling, above the view


def floor_y(x):
    """The high flat on the left, a smooth fall into the valley and a smooth climb onto the ledge."""
    if x <= -HALF:
        return HIGH
    if x <= 0:
        return HIGH - DEPTH / 2 * (1 - math.cos(math.pi * (x + HALF) / HALF))
    if x <= RISE:
        return HIGH - DEPTH + (DEPTH - LEDGE) / 2 * (1 - math.cos(math.pi * x / RISE))
    return HIGH - LEDGE


def above_floor(x, h):
    """The point h above the floor at x, measured along the floor's normal."""
    e = 0.01
    sx, sy = 2 * e, floor_y(x + e) - floor_y(x - e)
    n = math.hypot(sx, sy)
    return (x - h * sy / n, floor_y(x) + h * sx / n)


def design():
    d = Design("1TjFAUvjtQ3sltbL7IG9KO", "Smooth ride", (-12.53, 6.381, -180))
    xs = [-19 + 31 * i / 63 for i in range(64)]
    ledge = HIGH - LEDGE
    track = [(x, floor_y(x)) for x in xs if x < SLOT_X - SLOT_HW]
    track += [(SLOT_X - SLOT_HW, ledge), (SLOT_X - SLOT_HW, ledge - SLOT_DEPTH), (SLOT_X + SLOT_HW, ledge - SLOT_DEPTH),
              (SLOT_X + SLOT_HW, ledge), (DIP_X - 1.5, ledge), (DIP_X, ledge - 0.2), (DIP_X + 1.5, ledge), (19, ledge)]
    d.solid(track + [(19, -12), (-19, -12)], segments=75, outer=True)
    ceiling = [(-19 + 38 * i / 72, TOP - 0.002 * (-19 + 38 * i / 72) ** 2) for i in range(73)]
    d.solid(ceiling + [(19, 12.5), (-19, 12.5)], segments=75, outer=True)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(DIP_X, HIGH - LEDGE - 0.2 + 0.8)
    return d


# Along the floor of the ride, from the high flat's edge down the valley and up the far side.
CRYSTALS = [above_floor(x, 0.55) for x in [-8.5 + 1.1 * i for i in range(15)]]
CRYSTALS += [(SLOT_X - 0.6, HIGH - LEDGE + 1.0), (SLOT_X + 0.8, HIGH - LEDGE + 0.9)]  # where the jump passes
# Under the ceiling, hanging over the valley out of the ride's way, and on the ends of the tube.
TRAPS = [(-16.5 + 1.5 * i, 9.2) for i in range(20)] + [(SLOT_X + 0.5, HIGH - LEDGE + 3.0)]  # one over the slot
TRAPS += [above_floor(x, 2.3 + 0.6 * (i % 2)) for i, x in enumerate([-7.0 + 1.75 * i for i in range(10)])]
TRAPS += [(-16.8, y) for y in (1.0, 3.0, 5.0, 7.0)]
TRAPS += [(-6.0, 4.5), (-3.0, 3.5), (0.0, 3.0), (3.0, 3.5), (6.0, 4.5), (-4.5, 6.5), (1.5, 6.0), (7.0, 7.0),
          (10.5, 6.0), (-1.5, 0.5)]
