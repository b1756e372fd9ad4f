"""Ancient ruins: columns, lintels and broken arches of loose stone blocks; crystals wait in the
arches and between the columns, the exit at the foot of the last column."""

from leveltool import Design


def design():
    d = Design("3l41ID4ekQfH4KpXNr0R9y", "Ancient ruins", (1.64, 7.354, 55.209))
    d.box(0, -9.5, 18.5, 0.9, outer=True)  # the ground, top at -8.6
    for x in (-14, -10, -6, 6, 10, 14):
        d.box(x, -6.1, 0.5, 2.5)  # columns
    d.box(-12, -3.3, 2.6, 0.3)
    d.box(12, -3.3, 2.6, 0.3)
    for y, hw in ((-8.0, 4.0), (-6.8, 3.0), (-5.6, 2.0)):
        d.box(0, y, hw, 0.6)  # temple steps
    d.box(-6, -2.5, 0.9, 0.4, 20)  # fallen stones
    d.box(6, -2.6, 0.8, 0.35, -15)
    for x in (-12, -4, 4, 12):  # broken arches
        d.box(x - 1.8, 1.5, 0.35, 1.2)
        d.box(x + 1.8, 1.5, 0.35, 1.2)
        d.box(x, 3.0, 2.3, 0.3)
    d.box(15.5, 6.0, 1.2, 0.3)
    d.box(-15.5, 6.0, 1.2, 0.3)
    for x in (-12, -4, 4, 12):
        d.crystal(x, 1.3)
        d.crystal(x, 4.3)
    for p in [(15.5, 7.0), (-15.5, 7.0), (-8, -7.2), (8, -7.2), (12, -2.2), (-12, -2.2), (0, -4.0),
              (-3, 6.5), (-8, 6.0), (8, 6.0), (0, -1.0)]:
        d.crystal(*p)
    for p in [(-8, 1.5), (8, 1.5), (0, 1.5), (-3, -3.0), (3, -3.0), (-16.2, -7.6), (12, 6.0)]:
        d.trap(*p)
    d.exit(16.0, -7.9)
    return d
