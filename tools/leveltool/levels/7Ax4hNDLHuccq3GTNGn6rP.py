"""Treasure cave: a cave of stone blocks, stalactites and stalagmites with crystals on ledges
between them; the exit lies on the floor behind the last stalagmite."""

from leveltool import Design


def design():
    d = Design("7Ax4hNDLHuccq3GTNGn6rP", "Treasure cave", (-15.726, 8.187, -63.099))
    for i in range(17):
        d.box(-16 + 2 * i, -9.5, 1.0, 0.5)  # floor, top at -9.0
    for i in range(9):
        d.box(17.2, -8.5 + 2 * i, 0.5, 1.0)  # right wall
    for x, rising, n in ((-9, True, 5), (-3, False, 6), (3, True, 5), (9, False, 6), (13, True, 3)):
        for k in range(n):
            d.box(x, -8.5 + k if rising else 9.5 - k, 0.6, 0.5)
    ledges = [(-13, 2.0), (-13, -4.0), (-6, -1.5), (-6, 4.0), (0, -4.0), (0, 2.5), (6, -1.0), (6, 5.0),
              (12, -4.5), (12, 1.5), (15, 6.0)]
    for x, y in ledges:
        d.box(x, y, 1.3, 0.25)  # wide enough to land on
    for x, y in [(-13, 2.0), (-6, -1.5), (0, 2.5), (6, 5.0), (12, 1.5), (12, -4.5), (0, -4.0)]:
        d.crystal(x, y + 0.8)
    d.trap(-6, -6.5)
    d.trap(9, -6.0)
    d.exit(15.4, -8.5)
    return d
