"""Two options: collect the crystals in the open hall on the left, then take the upper or the lower
corridor to the right; each ends at an exit of its own."""

from leveltool import Design, arc


def design():
    d = Design("5GmYypClzGsYQcCiL3zSR2", "Two options", (-10.055, -0.129, 0))
    ceiling = [(-19, 12), (-19, 8.5), (-15.5, 8.5)] + arc(-11, 8.5, 1.2, 180, 360, 12) + [
        (11.0, 8.5)] + arc(14.5, 8.5, 1.0, 180, 360, 10) + [(19, 8.5), (19, 12)]
    d.solid(ceiling, segments=74, outer=True)
    ground = [(-19, -12), (19, -12), (19, -8.0)] + arc(15.5, -8.0, 1.0, 0, 180, 10) + \
        arc(-11, -8.0, 1.2, 0, 180, 12) + [(-19, -8.0)]
    d.solid(ground, segments=74, outer=True)
    d.box(-10.055, -1.35, 1.5, 0.3)  # the start pad
    d.box(5, 0, 9, 0.4)  # the wall between the corridors
    d.box(-13.5, 0, 1.2, 0.3)
    d.box(-5.5, -4.5, 1.0, 0.3)
    d.box(15.5, 2.95, 1.2, 0.3)  # landing on these pads puts the rocket in an exit
    d.box(15.5, -5.05, 1.2, 0.3)
    for p in [(-13.5, -4.0), (-13.5, 4.0), (-8, 5.5), (-8, -5), (-3.5, -3.0), (-3.5, 3.0), (-10.0, 2.0)]:
        d.crystal(*p)
    traps = []
    for x, low in ((0, True), (3.5, False), (7, True), (10.5, False)):
        traps += [(x, y) for y in ((1.3, 2.4, 3.5) if low else (7.6, 6.5, 5.4))]  # upper corridor
        traps += [(x, y) for y in ((-1.3, -2.4, -3.5) if low else (-7.1, -6.0, -4.9))]  # lower corridor
    traps += [(-16.8, y) for y in (-6.5, -4.5, -2.5, -0.5, 1.5, 3.5, 5.5, 7.5)]
    traps += [(-13, -7.2), (-5, -7.2), (-13, 7.7), (-5, 7.7), (-8, 7.7), (-8, -7.2)]
    traps += [(13.5, 6.5), (13.5, -6.5), (-4.6, 0.0)]
    for p in traps:
        d.trap(*p)
    d.exit(15.5, 3.75)
    d.exit(15.5, -4.25)
    return d
