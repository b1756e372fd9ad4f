"""Secret passage: a field of traps over solid rock; the way on is a shaft into the rock and a
passage winding down and back to the exit deep inside."""

from leveltool import Design


def design():
    d = Design("1U3CbzfD9RP5vC6zHEVFh7", "Secret passage", (-0.447, 8.179, -37.838))
    # Rock left of and below the passage: the shaft's left wall, the upper corridor's ceiling, the
    # left column's outer wall and the lower corridor's floor and end.
    d.solid([(-19, -12), (19, -12), (19, -5.0), (12.0, -5.0), (12.0, -8.5), (-9.0, -8.5), (-9.0, 0.0),
             (0.0, 0.0), (0.0, 2.5), (-19, 2.5)], segments=46, outer=True)
    # Rock right of and above it, between the two corridors.
    d.solid([(4.0, 2.5), (4.0, -3.5), (-5.0, -3.5), (-5.0, -5.0), (19, -5.0), (19, 2.5)], segments=30,
            outer=True)
    for p in [(-7.0, 6.0), (7.5, 6.0), (1.0, 4.6), (2.0, 1.0), (-4.0, -1.75), (-7.0, -4.5), (-0.5, -6.75),
              (3.5, -6.75)]:
        d.crystal(*p)
    traps = [(x, 3.3) for x in (-17, -14.8, -12.6, -10.4, -8.2, -6.0, -3.8, -1.6)]
    traps += [(x, 3.3) for x in (5.6, 7.8, 10.0, 12.2, 14.4, 16.6)]
    traps += [(x, 9.5) for x in (-17, -14, -11, -8, -5, 4, 7, 10, 13, 16)]
    traps += [(-16.5, 5.5), (16.5, 5.5), (-10.0, 5.5), (10.5, 5.5), (-3.5, 6.0), (4.0, 6.5), (13.5, 8.0),
              (-16.0, 8.0)]
    # Inside the passage: hanging from the ceilings and lying on the floors, in turn.
    traps += [(-1.5, -0.6), (-2.5, -5.6), (1.5, -7.9), (5.5, -5.6), (8.5, -7.9)]
    for p in traps:
        d.trap(*p)
    d.exit(10.5, -6.75)
    return d
