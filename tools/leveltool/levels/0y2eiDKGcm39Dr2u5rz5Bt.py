"""Chemical plant: a first flight. Straight up from the pad through a column of crystals and back
down, then one hop up and over, a drop, and a slide into the dip between the tanks, where the exit
waits at the bottom: whatever lands in or beside the dip drifting towards it slides down into it."""

from leveltool import Design, arc


def design():
    d = Design("0y2eiDKGcm39Dr2u5rz5Bt", "Chemical plant", (-2.3, 5.4, 0))
    d.box(-2.3, 4.3, 1.2, 0.3)  # the start pad, a short drop below the rocket
    floor = 0.9
    ground = ([(-19, -11), (19, -11), (19, 10.8), (17.2, 10.8), (17.2, floor), (13.0, floor)] +
              arc(11.5, floor + 1.0, 1.5, 0, 180, 12) +
              [(10.0, floor), (8.6, floor), (4.619, 0.2), (0.6, floor), (-7.5, floor)] +
              arc(-9.0, floor + 1.0, 1.5, 0, 180, 12) +
              [(-10.5, floor), (-17.2, floor), (-17.2, 10.8), (-19, 10.8)])
    d.solid(ground, segments=70, outer=True)
    top = 9.6
    ceiling = [(-17.2, 10.8), (-17.2, top), (-12.7, top), (-12.7, 8.0)] + arc(-12.0, 8.0, 0.7, 180, 360, 8)[1:-1] + [
        (-11.3, 8.0), (-11.3, top), (17.2, top), (17.2, 10.8)]
    d.solid(ceiling, segments=64, outer=True)
    for p in CRYSTALS:
        d.crystal(*p)
    for p in [(-15.5, 7.5), (15.5, 7.5), (-9.0, 4.9), (11.5, 4.9), (-12.0, 3.5), (14.8, 2.2), (-6.0, 2.2)]:
        d.trap(*p)
    d.exit(4.619, 1.0)
    return d


# A column above the pad, then a row along the hop that drops beside the dip (on the flown path).
CRYSTALS = [(-2.3, 6.6), (-2.3, 7.3), (-2.3, 8.0), (-2.3, 8.6),
            (-1.4, 6.5), (-0.6, 6.5), (0.0, 5.6), (0.6, 4.2), (2.2, 1.5), (3.3, 1.3)]
