"""Void: three floating islands and two blocks in empty space; the crystals hang in the open
between them, so the rocket must hold its height with nothing near to rest on."""

from leveltool import Design, arc


def island(x0, x1, top, n):
    """A flat top with a rounded underside."""
    return arc((x0 + x1) / 2, top, (x1 - x0) / 2, 0, -180, n)


def design():
    d = Design("6woQoL7Wzp13FR4qeqbC8x", "Void", (-11.785, -6.084, 0))
    d.solid(island(-14.5, -9.0, -6.85, 20), segments=28)
    d.solid(island(-3.0, 3.0, -1.5, 20), segments=29)
    d.solid(island(9.5, 15.5, 3.0, 20), segments=28)
    d.box(-6, 3.5, 1.0, 0.3)
    d.box(6, -5.5, 1.0, 0.3)
    for p in [(-14, -1), (-7, 0), (0, 5), (7, 8), (15.5, -4), (0, -7.5)]:
        d.crystal(*p)
    for p in [(-16.5, 3), (-10, 2.5), (-7, -4), (-3, 3), (3, 3), (4, -7.5), (9, -3), (12, -6.5), (16.5, 0),
              (5.5, 6.5), (-12, 7), (12, 8.5)]:
        d.trap(*p)
    d.exit(14.0, 3.5)
    return d
