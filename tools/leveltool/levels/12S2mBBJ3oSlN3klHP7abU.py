"""Walk in the park: clipped trees with flat tops stand over rolling ground, with a round tree on the
right and a cloud above; traps lie in the flowerbeds between the trees and hang around the walk.
The rocket starts nose down above the first clipped tree and must turn over onto its top, which
slopes down to a lip where it comes to rest. It hops left over the lip onto the second tree and
slides along it; still sliding, it jumps under a low branch onto the third tree, which stands a
little higher and is short, and from there under a second low branch down onto the raised lawn at
the far left. A trough in the lawn stops it; from there a flat hop crosses the flowerbed into the
exit's dip, threading between the flowerbed's low branch and a crystal hung high over its far edge,
so the hop's lean leaves a single tick. The hop off the first tree sets the speed of the whole ride,
so its three steps and the two jumps' pushes leave little room too, while the lip and the trough
take the differences out before and after."""

import math

from leveltool import Design, arc

START = (6.277, 6.072)
TREES = [(2.0, 9.5, 0.0), (-6.5, 1.0, -1.0), (-10.3, -7.9, -0.8)]  # clipped trees: x0, x1, top
FIRST_LIP = (0.6, 0.4)  # the first tree's top rises 0.6 m to its right end from a lip 0.4 m wide
LAWN, LAWN_X = -1.6, -11.5  # the raised lawn's top and where its bank falls to the ground
DIP_X, DIP_W = -17.3, 1.1  # the exit's dip: centre, half width
REST = (-13.0, 1.1, 0.5, 0.45)  # a trough in the lawn: centre, half width at the top and at the floor, depth
BED = (-15.0, 0.6, 1.1)  # the flowerbed in the lawn: centre, half width, depth
ROUND = (12.5, -1.0, 2.2)  # the round tree's crown
CLOUD = (-3.0, 7.3, 3.0, 0.9)


def ground_y(x):
    if x <= LAWN_X:
        return LAWN
    return -7.0 + 0.6 * math.sin((x - LAWN_X) * 0.6)


def clipped_tree(x0, x1, top, depth=1.4, trunk=0.3, steps=12, lip=None):
    """A crown clipped flat on top and rounded below, on a trunk that reaches into the ground. With
    `lip` = (rise, width) the top instead rises gently to the right from a low lip at its left end,
    so that whatever lands on it slides back against the lip and stops there."""
    cx, half = (x0 + x1) / 2, (x1 - x0) / 2

    def under(x):
        return top - depth * math.sqrt(max(0.0, 1 - ((x - cx) / half) ** 2))

    arc_points = [(cx + half * math.cos(math.pi * i / steps), top - depth * math.sin(math.pi * i / steps))
                  for i in range(steps + 1)]
    base = min(ground_y(cx - trunk), ground_y(cx + trunk)) - 0.5
    outline = ([p for p in arc_points if p[0] > cx + trunk] +
               [(cx + trunk, under(cx + trunk)), (cx + trunk, base), (cx - trunk, base), (cx - trunk, under(cx - trunk))] +
               [p for p in arc_points if p[0] < cx - trunk])
    if lip is None:
        return outline
    rise, width = lip
    outline[0] = (x1, top + rise)
    return outline + [(x0, top + 0.1), (x0 + width, top + 0.1), (x0 + width, top)]


def design():
    d = Design("12S2mBBJ3oSlN3klHP7abU", "Walk in the park", (START[0], START[1], 144.399))
    xs = [-19 + 38 * i / 160 for i in range(161)]
    bx, bhw, bdepth = BED
    rx, rhw, rfloor, rdepth = REST
    ground = ([(x, ground_y(x)) for x in xs if x < DIP_X - DIP_W] +
              [(DIP_X - DIP_W, LAWN), (DIP_X, LAWN - 0.2), (DIP_X + DIP_W, LAWN)] +
              [(x, ground_y(x)) for x in xs if DIP_X + DIP_W < x < bx - bhw] +
              [(bx - bhw, LAWN), (bx - bhw, LAWN - bdepth), (bx + bhw, LAWN - bdepth), (bx + bhw, LAWN)] +
              [(x, ground_y(x)) for x in xs if bx + bhw < x < rx - rhw] +
              [(rx - rhw, LAWN), (rx - rfloor, LAWN - rdepth), (rx + rfloor, LAWN - rdepth), (rx + rhw, LAWN)] +
              [(x, ground_y(x)) for x in xs if x > rx + rhw])
    d.solid([(19, -12), (-19, -12)] + ground, segments=171, outer=True)
    for k, (x0, x1, top) in enumerate(TREES):
        d.solid(clipped_tree(x0, x1, top, lip=FIRST_LIP if k == 0 else None), segments=50)
    cx, cy, r = ROUND
    d.solid(arc(cx, cy, r, 0, 360, 24)[:-1], segments=25)
    cx, cy, rx, ry = CLOUD
    d.solid([(cx + rx * math.cos(2 * math.pi * i / 20), cy + ry * math.sin(2 * math.pi * i / 20)) for i in range(20)],
            segments=25)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(DIP_X, LAWN - 0.2 + 0.8)
    return d


# Along the walk: over the hop, along the second tree, over the gaps, on the third tree, in the trough,
# low over the flowerbed and high over its far edge, where only a hop that passes close under the
# flowerbed's branch reaches it.
CRYSTALS = [(2.1, 1.7), (0.6, 2.25), (-1.5, -0.45), (-2.5, -0.45), (-3.5, -0.45), (-4.5, -0.45), (-6.8, -0.2),
            (-8.3, -0.25), (-9.3, -0.25), (-10.9, 0.0), (-13.0, -1.1), (-15.0, -0.6), (-16.2, 0.35)]
# Under the top of the view, in the flowerbeds between the trunks, above the walk, by the round tree and
# around the cloud.
TRAPS = [(x, 9.2) for x in range(-16, 17, 2)]
TRAPS += [(x, ground_y(x) + 0.8) for x in (-10.3, -7.7, -6.0, -4.3, -1.2, 0.6, 2.5, 4.0, 7.5, 9.5, 15.0)]
TRAPS += [(x, 3.3) for x in (-16.0, -6.0)] + [(BED[0], LAWN - BED[2] + 0.6)]
TRAPS += [(-6.9, 1.05), (-10.7, 1.2), (BED[0], 0.65)]  # branches hanging low over the gaps and the flowerbed
TRAPS += [(9.8, 2.5), (12.5, 1.8), (15.5, 1.5), (16.5, -3.0), (9.2, -2.5), (12.5, -4.5)]
TRAPS += [(-7.0, 6.2), (-3.0, 5.6), (0.5, 6.4), (-10.5, 8.0)]
