"""Walk in the park: rolling ground, four round tree crowns and a cloud, with a swarm of traps in
between; the rocket starts nose down near the top right and must turn over before it falls far.
The exit is on the flat lawn at the far left."""

import math

from leveltool import Design, arc

CROWNS = [(-9.5, 1.0, 2.2), (-2.5, -2.8, 2.0), (3.0, 2.0, 2.0), (11.0, -1.5, 2.2)]
CLOUD = (-6.0, 7.2, 3.0, 1.0)
LAWN = (-19.0, -12.5)


def ground_y(x):
    if x <= LAWN[1]:
        return -7.0
    return -7.0 + 0.9 * math.sin((x - LAWN[1]) * 0.55)


def design():
    d = Design("12S2mBBJ3oSlN3klHP7abU", "Walk in the park", (6.277, 6.072, 144.399))
    xs = [-19 + 38 * i / 128 for i in range(129)]
    d.solid([(19, -12), (-19, -12)] + [(x, ground_y(x)) for x in xs], segments=131, outer=True)
    for cx, cy, r in CROWNS:
        d.solid(arc(cx, cy, r, 0, 360, 50)[:-1], segments=50)
    cx, cy, rx, ry = CLOUD
    d.solid([(cx + rx * math.cos(2 * math.pi * i / 40), cy + ry * math.sin(2 * math.pi * i / 40))
             for i in range(40)], segments=40)
    crystals = [(-15.0, -2.0), (-12.5, 4.5), (-9.5, 4.5), (-6.0, 2.0), (-6.0, -4.5), (0.5, 0.5),
                (0.0, 5.0), (3.0, -3.5), (7.0, 0.5), (14.5, 2.5), (11.0, 2.0), (7.5, -5.5), (-2.5, 9.0)]
    for p in crystals:
        d.crystal(*p)
    # Traps on a loose staggered grid, kept off the crowns, the ground, the crystals, the start and
    # the exit; the first 44 places that fit, row by row from the top.
    start = (6.277, 6.072)
    exit_at = (-15.0, ground_y(-15.0) + 0.5)
    placed = []
    for row in range(9):
        y = 8.6 - 2.0 * row
        for col in range(13):
            x = -16.0 + 2.7 * col + (1.35 if row % 2 else 0.0)
            if abs(x) > 17.0 or y < ground_y(x) + 1.2:
                continue
            if any(math.dist((x, y), (cx, cy)) < r + 1.0 for cx, cy, r in CROWNS):
                continue
            if ((x - CLOUD[0]) / (CLOUD[2] + 1.0)) ** 2 + ((y - CLOUD[1]) / (CLOUD[3] + 1.0)) ** 2 < 1:
                continue
            if any(math.dist((x, y), c) < 1.6 for c in crystals) or math.dist((x, y), start) < 4.0 or \
                    math.dist((x, y), exit_at) < 2.5:
                continue
            placed.append((round(x, 3), round(y, 3)))
    for p in placed[:44]:
        d.trap(*p)
    d.exit(*exit_at)
    return d
