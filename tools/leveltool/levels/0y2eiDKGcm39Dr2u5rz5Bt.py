"""Chemical plant: a first flight between two tanks and a hanging pipe; the exit sits low between
the tanks, so landing on the floor beneath it finishes."""

from leveltool import Design, arc


def design():
    d = Design("0y2eiDKGcm39Dr2u5rz5Bt", "Chemical plant", (-2.3, 5.4, 0))
    d.box(-2.3, 4.3, 1.2, 0.3)  # the start pad, a short drop below the rocket
    floor = 0.2
    ground = [(-19, -11), (19, -11), (19, 10.8), (17.2, 10.8), (17.2, floor),
              (11.5, floor)] + arc(10, 2.5, 1.5, 0, 180, 10) + [
              (8.5, floor), (-7.5, floor)] + arc(-9, 2.5, 1.5, 0, 180, 10) + [
              (-10.5, floor), (-17.2, floor), (-17.2, 10.8), (-19, 10.8)]
    d.solid(ground, segments=70, outer=True)
    ceiling = [(-17.2, 10.8), (-17.2, 8.8), (3.9, 8.8), (3.9, 6.8)] + arc(4.6, 6.8, 0.7, 180, 360, 8)[1:-1] + [
        (5.3, 6.8), (5.3, 8.8), (17.2, 8.8), (17.2, 10.8)]
    d.solid(ceiling, segments=64, outer=True)
    for p in [(-5.5, 6.0), (-9.0, 7.0), (-13.0, 6.0), (-14.5, 2.5), (-12.3, 1.3), (-5.0, 1.5),
              (0.0, 2.0), (7.0, 5.0), (10.0, 6.3), (14.5, 3.0)]:
        d.crystal(*p)
    for p in [(-15.5, 7.5), (15.5, 7.5), (-9.0, 4.9), (10.0, 4.9), (1.5, 6.0), (-6.5, 8.0), (14.5, 0.9)]:
        d.trap(*p)
    d.exit(4.619, 1.0)
    return d

