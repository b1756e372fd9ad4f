"""Void: three islands and a stepping stone float over nothing. The rocket hops from the low island
where it starts up onto a high one and slides along it; still sliding, it jumps the gap onto the
stepping stone and, under a stone that floats low over it, the next gap onto the last island, where
it slides into the dip and the exit. A hop or a jump that falls short drops into the void; the
stepping stone is short, so the first jump must land on it with the right speed, and the second
jump must stay low."""

from leveltool import Design, arc


def island(x0, x1, top, n, dip=None, depth=None):
    """A flat top with a rounded underside `depth` deep (a half circle by default) and, with `dip` =
    (x, half width, depth), a shallow V cut into the top."""
    r = (x1 - x0) / 2
    squash = 1.0 if depth is None else depth / r
    under = [(x, top + (y - top) * squash) for x, y in arc((x0 + x1) / 2, top, r, 0, -180, n)]
    top_points = []
    if dip is not None:
        x, hw, dip_depth = dip
        top_points += [(x - hw, top), (x, top - dip_depth), (x + hw, top)]
    return under + top_points


A_TOP, TOP = -6.85, -3.4  # the start island; the upper islands and the stepping stone between them
STONE_X, STONE_HW = 0.0, 0.95  # the stepping stone: a short landing between the jumps
LINTEL = (1.9, -2.05)  # the underside of the stone that floats over the second gap
DIP_X = 13.5


def design():
    d = Design("6woQoL7Wzp13FR4qeqbC8x", "Void", (-11.785, -6.084, 0))
    d.box(STONE_X, TOP - 0.25, STONE_HW, 0.25)  # a stepping stone between the upper islands
    d.box(LINTEL[0], LINTEL[1] + 0.25, 0.7, 0.25)  # a stone floating low over the second gap
    d.solid(island(-14.5, -9.0, A_TOP, 20), segments=28)
    d.solid(island(-8.0, -2.5, TOP, 20), segments=28)
    d.solid(island(2.5, 17.0, TOP, 20, dip=(DIP_X, 1.5, 0.2), depth=3.0), segments=29)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in TRAPS:
        d.trap(*p)
    d.exit(DIP_X, TOP - 0.2 + 0.8)
    return d


# On the hop up, on the slide, over the first gap, on the stone and on the last island; traps above
# the hops and down in the void.
CRYSTALS = [(-10.5, -3.9), (-9.2, -2.6), (-5.0, -2.85), (-2.2, -2.35), (0.0, -2.85), (7.0, -2.85)]
TRAPS = [(-12.5, -1.5), (-9.0, 0.2), (-3.0, 0.6), (2.5, 0.6), (7.0, -0.5), (13.5, 0.5),
         (-16.5, -4.0), (-8.0, -7.8), (-3.0, -7.0), (2.0, -6.5), (8.0, -7.5), (16.5, -6.5)]
