"""Just be careful: four rows of traps fenced by posts, each row with one wide opening; the way up
zigzags through the openings, lane by lane and from pad to pad, to the exit in the top lane."""

from leveltool import Design

# Height of each trap row and the centre of its opening (None: a closed row under the start).
ROWS = ((-7.4, None), (-3.3, 9.5), (0.8, -3.0), (4.9, -13.0))
OPEN_HALF = 2.6  # from an opening's centre to the traps beside it
SPAN = 17.0
PER_ROW = 12


def spread(a, b, n):
    if n == 1:
        return [b]
    return [round(a + (b - a) * i / (n - 1), 3) for i in range(n)]


def row_xs(centre):
    if centre is None:
        return spread(-SPAN, SPAN, PER_ROW)
    left = centre - OPEN_HALF + SPAN
    right = SPAN - centre - OPEN_HALF
    n_left = max(1, round(PER_ROW * left / (left + right)))
    return spread(-SPAN, centre - OPEN_HALF, n_left) + spread(centre + OPEN_HALF, SPAN, PER_ROW - n_left)


def design():
    d = Design("5kCTVEJDXnxrQF4P2QF1O5", "Just be careful", (5.027, -5.105, 0))
    d.box(0, -9.5, 19, 0.5, outer=True)
    d.box(5.027, -6.1, 1.0, 0.25)  # the start pad
    d.box(-1.0, 6.4, 1.0, 0.25)  # landing on it puts the rocket in the exit
    d.box(9.5, -6.1, 1.0, 0.25)  # a rest under the first opening
    # Between two traps of a row, either a pad lies across the gap (a place to rest on the way) or a
    # post fences it, so that only the opening is a way up.
    pads = {1: (8, 6), 2: (3, 1), 3: (2,)}
    posts = {1: (0, 2, 4), 2: (6, 8), 3: (4, 6, 8)}
    for row in (1, 2, 3):
        y, centre = ROWS[row]
        xs = row_xs(centre)
        for i in pads[row]:
            d.box(round((xs[i] + xs[i + 1]) / 2, 3), y + 0.8, 1.0, 0.25)
        for i in posts[row]:
            d.box(round((xs[i] + xs[i + 1]) / 2, 3), y, 0.25, 0.9)
    for p in [(7.3, -5.0), (9.5, -3.3), (7.5, -1.0), (3.0, -1.2), (-3.0, 0.8), (-10.0, 2.85),
              (-13.0, 4.9), (-9.5, 7.6), (-3.8, 7.6)]:
        d.crystal(*p)
    for y, centre in ROWS:
        for x in row_xs(centre):
            d.trap(x, y)
    d.exit(-1.0, 7.45)
    return d
