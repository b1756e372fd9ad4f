"""Just be careful: four staggered rows of traps with gaps a little under two metres; posts in the
lanes between them force the rocket up and down through the rows."""

from leveltool import Design

ROWS = (-7.4, -3.3, 0.8, 4.9)
STEP = 2.85


def design():
    d = Design("5kCTVEJDXnxrQF4P2QF1O5", "Just be careful", (5.027, -5.105, 0))
    d.box(0, -9.5, 19, 0.5, outer=True)
    d.box(5.027, -6.1, 1.0, 0.25)  # the start pad
    # Posts stand between two rows, on the column of the row below, so that they block the lane.
    posts = {-5.35: (-13.65, -2.25, 12.0), -1.25: (-9.375, 2.025, 10.575), 2.85: (-13.65, -5.1, 6.3, 14.85)}
    for y, xs in posts.items():
        for x in xs:
            d.box(x, y, 0.25, 0.9)
    for x in (-12.225, -3.675, 4.875, 13.425):
        d.box(x, 7.3, 0.25, 1.2)
    d.box(0.6, 6.4, 1.0, 0.25)  # landing on it puts the rocket in the exit
    for p in [(-8.0, -5.35), (9.0, -5.35), (-14.0, -1.25), (-3.0, -1.25), (6.5, -1.25), (-10.0, 2.85),
              (1.0, 2.85), (10.5, 2.85), (-8.0, 7.45)]:
        d.crystal(*p)
    for row, y in enumerate(ROWS):
        first = -16.5 if row % 2 == 0 else -16.5 + STEP / 2
        for i in range(12):
            d.trap(round(first + STEP * i, 3), y)
    d.exit(0.6, 7.45)
    return d
