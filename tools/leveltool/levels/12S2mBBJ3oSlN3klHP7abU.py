"""Walk in the park: rolling ground, four round tree crowns and a cloud; a swarm of traps lines a
winding walk through the park, and the crystals lie along the walk. The rocket starts nose down
near the top right with room to turn over; the exit is on the flat lawn at the far left."""

import math

from leveltool import Design, arc

CROWNS = [(-9.5, 1.0, 2.2), (-2.5, -2.8, 2.0), (3.0, 2.0, 2.0), (11.0, -1.5, 2.2)]
CLOUD = (-6.0, 7.2, 3.0, 1.0)
LAWN = (-19.0, -12.5)
START = (6.277, 6.072)
# The walk: from the start round the right-hand crown, back under it, up between the two middle
# crowns, along under the cloud and over the left crown, then down to the lawn.
WALK = [START, (10.0, 7.0), (14.8, 3.0), (14.8, -3.0), (11.0, -5.2), (6.5, -5.2), (2.8, -3.8),
        (0.25, -0.4), (-1.5, 4.5), (-6.0, 4.7), (-10.5, 5.0), (-14.5, 2.5), (-14.5, -1.0),
        (-11.5, -4.5), (-15.0, -6.5)]
CRYSTALS = WALK[1:-1]


def ground_y(x):
    if x <= LAWN[1]:
        return -7.0
    return -7.0 + 0.9 * math.sin((x - LAWN[1]) * 0.55)


def distance_to_walk(p):
    best = float("inf")
    for a, b in zip(WALK, WALK[1:]):
        ax, ay = b[0] - a[0], b[1] - a[1]
        t = max(0.0, min(1.0, ((p[0] - a[0]) * ax + (p[1] - a[1]) * ay) / (ax * ax + ay * ay)))
        best = min(best, math.dist(p, (a[0] + t * ax, a[1] + t * ay)))
    return best


def trap_places(count):
    """The places nearest the walk that keep 2.1 m from it, clear of the crowns, the cloud, the
    ground, the crystals, the start and the exit, and 1.6 m apart."""
    candidates = []
    for i in range(-34, 35):
        for j in range(-14, 19):
            x, y = i * 0.5, j * 0.5
            if abs(x) > 16.8 or y > 9.3 or y < ground_y(x) + 1.0:
                continue
            if any(math.dist((x, y), (cx, cy)) < r + 0.7 for cx, cy, r in CROWNS):
                continue
            if ((x - CLOUD[0]) / (CLOUD[2] + 0.7)) ** 2 + ((y - CLOUD[1]) / (CLOUD[3] + 0.7)) ** 2 < 1:
                continue
            if math.dist((x, y), START) < 3.0 or math.dist((x, y), WALK[-1]) < 2.5:
                continue
            if any(math.dist((x, y), c) < 2.1 for c in CRYSTALS):
                continue
            d = distance_to_walk((x, y))
            if d >= 2.1:
                candidates.append((d, x, y))
    candidates.sort()
    placed = []
    for _, x, y in candidates:
        if all(math.dist((x, y), p) >= 1.6 for p in placed):
            placed.append((x, y))
        if len(placed) == count:
            break
    return placed


def design():
    d = Design("12S2mBBJ3oSlN3klHP7abU", "Walk in the park", (START[0], START[1], 144.399))
    xs = [-19 + 38 * i / 128 for i in range(129)]
    d.solid([(19, -12), (-19, -12)] + [(x, ground_y(x)) for x in xs], segments=131, outer=True)
    for cx, cy, r in CROWNS:
        d.solid(arc(cx, cy, r, 0, 360, 50)[:-1], segments=50)
    cx, cy, rx, ry = CLOUD
    d.solid([(cx + rx * math.cos(2 * math.pi * i / 40), cy + ry * math.sin(2 * math.pi * i / 40))
             for i in range(40)], segments=40)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in trap_places(44):
        d.trap(*p)
    d.exit(*WALK[-1])
    return d
