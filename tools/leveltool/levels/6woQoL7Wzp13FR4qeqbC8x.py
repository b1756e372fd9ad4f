"""Void: three floating islands and two floating slabs climb from the lower left to the exit on the
upper right; the crystals hang in the open between them or just above them, and every hop ends on
a flat top where the rocket can stand still before the next one."""

from leveltool import Design, arc


def island(x0, x1, top, n):
    """A flat top with a rounded underside."""
    return arc((x0 + x1) / 2, top, (x1 - x0) / 2, 0, -180, n)


def design():
    d = Design("6woQoL7Wzp13FR4qeqbC8x", "Void", (-11.785, -6.084, 0))
    d.solid(island(-14.5, -9.0, -6.85, 20), segments=28)
    d.solid(island(-2.5, 3.5, -2.5, 20), segments=29)
    d.solid(island(10.0, 16.0, 2.5, 20), segments=28)
    d.box(-6.5, -5.0, 1.5, 0.3)
    d.box(6.5, -0.5, 1.5, 0.3)
    # Each slab and the middle island hold a crystal low enough to take while standing on it; the
    # others hang where the hops between them peak.
    for p in [(-9.0, -3.5), (-6.5, -3.9), (-3.0, -0.5), (0.5, -1.7), (4.0, 2.0), (6.5, 0.6)]:
        d.crystal(*p)
    for p in [(-12.0, 2.0), (-16.5, -2.0), (-7.0, -8.5), (-2.0, -8.0), (-8.0, 2.5), (-1.0, 4.5), (3.0, -7.5),
              (7.0, -5.5), (10.0, -4.0), (8.5, 6.5), (13.5, 7.5), (16.5, -3.0)]:
        d.trap(*p)
    d.exit(13.5, 2.95)
    return d
