"""Secret passage: a field of traps over solid rock; the way on is a shaft into the rock and a
passage winding down and back to the exit deep inside."""

from leveltool import Design


def design():
    d = Design("1U3CbzfD9RP5vC6zHEVFh7", "Secret passage", (-0.447, 8.179, -37.838))
    # Rock left of and below the passage.
    d.solid([(-19, -12), (19, -12), (19, -4.0), (11.5, -4.0), (11.5, -7.5), (-8.5, -7.5), (-8.5, 0.0),
             (0.5, 0.0), (0.5, 2.5), (-19, 2.5)], segments=46, outer=True)
    # Rock right of and above it.
    d.solid([(3.5, 2.5), (3.5, -3.0), (-5.5, -3.0), (-5.5, -4.5), (19, -4.5), (19, 2.5)], segments=30,
            outer=True)
    for p in [(-13, 8.5), (13, 8.5), (-7.5, 5.0), (8.0, 5.0), (2.0, 1.0), (-6.0, -1.5), (-7.0, -5.0),
              (4.0, -6.0)]:
        d.crystal(*p)
    traps = [(x, 3.4) for x in (-16.5, -14, -11.5, -9, -6.5, -4, -1.5, 5.5, 8, 10.5, 13, 15.5)]
    traps += [(x, 6.6) for x in (-16.5, -13.5, -10.5, -4.5, 3.5, 6.5, 10.5, 13.5, 16.5)]
    traps += [(x, 9.3) for x in (-16.5, -10, -6, 5, 9, 16.5)]
    traps += [(-13, 5.0), (13, 5.0), (-2.5, 5.0), (16.0, 5.0)]
    traps += [(0.0, -2.4), (-3.0, -0.6), (-2.0, -5.1), (1.5, -6.9), (5.0, -5.1), (7.5, -6.9)]
    for p in traps:
        d.trap(*p)
    d.exit(10.0, -6.7)
    return d
