"""Dragon eye: the rocket starts on the pupil of a great eye. It hops down off the pupil onto the
flat of the lower lid and slides towards the right corner, jumps out through the narrow gap between
the lids, under the upper lid's hanging tip, onto the cheek and, still sliding, jumps the pit in
the cheek into the dip where the exit waits. A jump too high meets the tip of the upper lid, one
too early or too short falls into the gap or the pit; the hop off the pupil sets when the rocket
reaches the corner, and the first jump when it reaches the pit."""

import math

from leveltool import Design, arc

FLOOR, FALL = -3.0, 0.4  # the flat of the lower lid inside the eye, and how far it falls to the corner
CORNER = 11.0  # where the lower lid ends at the right corner
CHEEK = -4.0  # top of the cheek outside the corner
DIP_X, PIT = 16.0, (13.6, 14.2)  # the exit's dip on the cheek, and the pit before it
LID_TIP = -1.7  # the upper lid's curve, 5.5 m higher in the middle
LASH = (11.0, -1.9)  # where the upper lid's tip hangs down over the corner gap


def floor_y(x):
    """The lower lid's flat, falling gently from the left corner's curve to the right corner."""
    return FLOOR - FALL * (x + 7.0) / (CORNER + 7.0)


def design():
    d = Design("55BBcK02G3r7eL0c4JsgZ4", "Dragon eye", (0, -0.731, 0))
    # The upper lid: an arch from the left corner over the eye to a tip above the right corner.
    inner = [(x, LID_TIP + 5.5 * math.cos(math.pi * x / 22.0)) for x in [-10 + 20.5 * i / 19 for i in range(20)]]
    outer = [(x, y + 1.0 + 0.8 * math.cos(math.pi * x / 22.0)) for x, y in inner]
    d.solid(outer + [LASH] + inner[::-1], segments=44)
    # The lower lid: a flat inside, curving up into the left corner, thick underneath.
    lower = arc(-7.0, FLOOR + 3.5, 3.5, 180, 270, 8) + [(CORNER, FLOOR - FALL)]
    lower += [(x, FLOOR - 0.6 - 1.0 * math.cos(math.pi * x / 22.0)) for x in [CORNER - 21.5 * i / 8 for i in range(9)]]
    d.solid(lower, segments=36)
    d.solid([(-1.2, -1.5)] + arc(0, -1.5, 1.2, 180, 360, 12)[1:-1] + [(1.2, -1.5)], segments=16)  # the pupil
    d.solid([(-16.5, 6.0), (-10.5, 8.0), (-14.5, 9.5)], segments=20)  # brows
    d.solid([(16.5, 6.0), (14.5, 9.5), (10.5, 8.0)], segments=20)
    cheek = [(11.5, CHEEK), (PIT[0], CHEEK), (PIT[0], CHEEK - 1.0), (PIT[1], CHEEK - 1.0), (PIT[1], CHEEK),
             (DIP_X - 1.2, CHEEK), (DIP_X, CHEEK - 0.2), (DIP_X + 1.2, CHEEK), (17.5, CHEEK),
             (17.5, -6.0), (11.5, -6.0)]
    d.solid(cheek, segments=36)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(DIP_X, CHEEK - 0.2 + 0.8)
    return d


# Over the pupil and the hop, all along the slide, in the corner gap, on the cheek and over the pit.
CRYSTALS = [(0.6, 0.35), (1.2, 0.55), (1.7, 0.0), (2.2, -1.3)] + [(x, floor_y(x) + 0.5) for x in (3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5)]
CRYSTALS += [(11.8, -2.3), (12.6, -3.45), (13.9, -3.1)]
# Inside the eye above the hop, below the eye and the cheek, by the brows and above them.
TRAPS = [(-2.5, 2.0), (3.0, 2.6), (6.0, 0.6), (-6.0, -1.0), (10.8, -6.5), (-5.0, -7.5), (0.0, -8.0),
         (5.0, -7.5), (-12.0, 4.5), (12.0, 4.5), (-16.5, 4.5), (16.5, 3.5), (-3.0, 9.4), (3.0, 9.4)]
