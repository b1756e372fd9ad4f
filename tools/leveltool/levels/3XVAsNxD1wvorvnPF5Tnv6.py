"""Down, left and right: three floors joined at alternate ends; fly right along the top, drop,
back left along the middle, drop again and right along the bottom to the exit."""

from leveltool import Design


def design():
    d = Design("3XVAsNxD1wvorvnPF5Tnv6", "Down, left and right", (-15.121, 6.788, 0))
    d.box(-3.5, 4.0, 15.5, 0.3, outer=True)  # upper shelf, x -19..12
    d.box(3.5, -2.0, 15.5, 0.3, outer=True)  # middle shelf, x -12..19
    d.box(0, -9.3, 19, 0.6, outer=True)  # floor, top at -8.7
    d.box(0, 5.5, 0.3, 1.2)
    d.box(-4, -0.5, 0.3, 1.2)
    d.box(6, -7.7, 0.3, 1.0)
    for p in [(-10, 6.5), (-2, 7.5), (6, 6.5), (14.5, 5.0), (14.5, 1.0), (10, 0.8), (2, 0.8), (-7, 0.8),
              (-14.5, 0.5), (-14.5, -5), (-6, -6), (12, -6)]:
        d.crystal(*p)
    traps = [(-8, 9.4), (-4, 9.4), (4, 9.4), (8, 9.4), (17.2, 5), (-9, 4.9), (5, 4.9)]
    traps += [(x, 3.1) for x in (-12, -8, -4, 0, 4, 8, 12)]
    traps += [(8, -1.1), (12, -1.1)]
    traps += [(x, -2.9) for x in (-8, -3, 2, 7, 12)]
    traps += [(-10, -8.1), (-3, -8.1), (10, -8.1), (-17.2, -5), (4.5, -8.1)]
    for p in traps:
        d.trap(*p)
    d.exit(15.5, -7.9)
    return d
