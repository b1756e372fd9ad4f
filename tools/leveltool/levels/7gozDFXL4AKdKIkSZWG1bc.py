"""Industrial zone: girders on supports over a yard, crates, and a narrow shaft at the right down
to the exit."""

from leveltool import Design


def design():
    d = Design("7gozDFXL4AKdKIkSZWG1bc", "Industrial zone", (-5.982, -2.697, 0))
    d.box(0, -9.4, 19, 0.6, outer=True)  # the yard, top at -8.8
    d.box(-6, -3.75, 1.2, 0.3)  # the start pad
    girders = [(-12.5, -5.5, 3.5), (0, -6.0, 2.5), (12, -5.5, 3.0), (-12, 0.5, 3.0), (12, 0.5, 3.0),
               (-5, 4.5, 3.0), (5, 4.5, 3.0), (0, -1.5, 2.0)]
    for x, y, hw in girders:
        d.box(x, y, hw, 0.25)
    for x in (-15, -10, 10, 14):  # supports of the low girders
        d.box(x, -7.275, 0.25, 1.525)
    d.box(0, -7.525, 0.25, 1.275)
    d.box(-14, -2.5, 0.25, 2.75)
    d.box(14, -2.5, 0.25, 2.75)
    d.box(0, -3.75, 0.25, 2.0)
    for x, y, hw, hh in [(-8, -8.3, 0.5, 0.5), (5, -8.3, 0.5, 0.5), (-4, 5.1, 0.6, 0.35), (4, 5.1, 0.6, 0.35),
                         (12, 1.1, 0.4, 0.35)]:
        d.box(x, y, hw, hh)  # crates
    for p in [(-9, -2.5), (-12.5, -2.5), (-16, -3), (-12, 3), (-5, 7), (0, 2), (5, 7), (12, 3.2), (16, -1),
              (12, -2.5), (6, -4), (-5, -7.5), (7, -7.5)]:
        d.crystal(*p)
    for p in [(-12, -4.65), (12, -4.65), (-11, -0.35), (11, -0.35), (-10, 1.35), (10, 1.35), (-5, 3.65),
              (5, 3.65), (-7.5, 5.35), (7.5, 5.35), (0, 8.5), (-9, 8.5), (9, 8.5), (-16, 5), (16, 5),
              (-2, -8.2), (2.5, -8.2), (-12.5, -8.2), (12.5, -8.2), (4, -3.0)]:
        d.trap(*p)
    d.exit(16.2, -8.0)
    return d
