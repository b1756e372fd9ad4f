"""Dragon eye: the rocket starts on the pupil inside a great eye; it leaves by a corner between
the lids, goes round the eye gathering the crystals, with the floor beneath it to rest on, and
ends above the left brow at the exit."""

from leveltool import Design, arc


def lid(inner, thickness, n=20):
    """A lid from x = -10 to 10: the inner curve, and the outer curve `thickness` beyond it."""
    xs = [-10 + 20 * i / (n - 1) for i in range(n)]
    outer = [(x, inner(x) + thickness(x)) for x in xs]
    return outer + [(x, inner(x)) for x in reversed(xs)]


def design():
    d = Design("55BBcK02G3r7eL0c4JsgZ4", "Dragon eye", (0, -0.731, 0))

    def bulge(x):
        return 1 - (x / 10) ** 2

    d.solid(lid(lambda x: 1.0 + 4.0 * bulge(x), lambda x: 1.2 * bulge(x) + 0.3), segments=40)
    # The lower lid stays 3 m above the floor so the rocket can pass beneath the eye.
    d.solid(lid(lambda x: -2.0 - 2.5 * bulge(x), lambda x: -(1.2 * bulge(x) + 0.3)), segments=40)
    d.solid(arc(0, -1.5, 1.2, 0, -180, 15), segments=16)  # the pupil
    d.solid([(-16.5, 6.0), (-10.5, 8.0), (-14.5, 9.5)], segments=20)  # brows
    d.solid([(16.5, 6.0), (14.5, 9.5), (10.5, 8.0)], segments=20)
    d.solid([(-19, -12), (19, -12), (19, -9.0), (-19, -9.0)], segments=36, outer=True)
    for p in [(-6, 1), (6, 1), (0, 3.5), (-4, -3.5), (4, -3.5), (-15, 2), (15, 2), (-12, -6), (12, -6),
              (0, 7.5), (-6, 8), (6, 8), (-5, -8.2), (5, -8.2)]:
        d.crystal(*p)
    for p in [(-3, 1.5), (3, 1.5), (-7.5, -2.5), (7.5, -2.5), (-16.5, 4.5), (16.5, 4.5), (-16.5, -3),
              (16.5, -3), (-9, -7.8), (9, -7.8), (-3, 9.4), (3, 9.4), (-12, 4.5), (12, 4.5)]:
        d.trap(*p)
    d.exit(-10.5, 5.5)
    return d
