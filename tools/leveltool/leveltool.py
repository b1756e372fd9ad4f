#!/usr/bin/python3
"""Level tool: builds the compact level JSON of a level design, checks the design against the level
table, the camera's visible area and its own geometry, and draws the level (and a flown path) as SVG.

A design is a Python file under levels/ named after the level id that defines `design()` returning a
`Design`. Lengths are metres and angles degrees in the design; the tool stores them as integers in
thousandths. See README.md beside this file.
"""

import argparse
import collections
import json
import math
import multiprocessing
import os
import re
import random
import runpy
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import table  # noqa: E402

# Half of the area the fixed camera shows at 1280 x 720 (35.56 x 20 units around the origin).
VIEW_HALF_W = 17.77
VIEW_HALF_H = 10.0

CRYSTAL_R = 0.35
TRAP_R = 0.5
EXIT_R = 0.4
# Farthest point of the rocket (hull, legs, probes) from its origin, and the margin kept around it.
ROCKET_R = 0.6
START_MARGIN = 0.1
# A tilted or inverted start keeps at least this much free space around the rocket to turn upright.
RECOVER_R = 2.0
ITEM_MARGIN = 0.05
# Centre distances below which a trap makes a crystal or an exit needlessly hard to reach.
CRYSTAL_TRAP_GAP = 1.2
EXIT_TRAP_GAP = 1.3

# Rocket hull in its own frame, for pictures.
HULL = [(0, 0.539786), (-0.204028, 0.367195), (-0.446661, -0.074642), (-0.434786, -0.263907),
        (0, -0.310538), (0.434786, -0.263907), (0.446661, -0.074642), (0.204028, 0.367195)]


# --- design description ---------------------------------------------------------------------------

class Box:
    def __init__(self, x, y, hw, hh, angle=0.0, outer=False):
        self.x, self.y, self.hw, self.hh, self.angle, self.outer = x, y, hw, hh, angle, outer


class Outline:
    """A platform: a polyline whose edges collide. A closed outline is also its drawn polygon; an
    open one is drawn as a band between the line and the line moved by `band` (dx, dy)."""

    def __init__(self, points, closed=True, segments=None, band=None, outer=False):
        self.points = [tuple(p) for p in points]
        self.closed = closed
        self.segments = segments
        self.band = band
        self.outer = outer


class Design:
    def __init__(self, id, name, rocket):
        self.id = id
        self.name = name
        self.rocket = rocket  # (x, y, angle in degrees)
        self.boxes = []
        self.outlines = []
        self.crystals = []
        self.traps = []
        self.exits = []

    def box(self, x, y, hw, hh, angle=0.0, outer=False):
        self.boxes.append(Box(x, y, hw, hh, angle, outer))

    def solid(self, points, segments=None, outer=False):
        self.outlines.append(Outline(points, True, segments, None, outer))

    def line(self, points, band, segments=None, outer=False):
        self.outlines.append(Outline(points, False, segments, band, outer))

    def crystal(self, x, y):
        self.crystals.append((x, y))

    def trap(self, x, y):
        self.traps.append((x, y))

    def exit(self, x, y):
        self.exits.append((x, y))


def arc(cx, cy, r, a0, a1, n):
    """n + 1 points on a circle from angle a0 to a1 (degrees), both ends included."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


# --- stored form ----------------------------------------------------------------------------------

def milli(v):
    return int(round(v * 1000.0))


def stored(v):
    return milli(v) / 1000.0


def edges(outline):
    pts = outline.points
    n = len(pts)
    return [(pts[i], pts[(i + 1) % n]) for i in range(n if outline.closed else n - 1)]


def split_counts(lengths, total):
    """How many segments each edge becomes, summing to total, at least one each, spread by length (largest remainder)."""
    extra = total - len(lengths)
    whole = sum(lengths)
    shares = [extra * l / whole for l in lengths]
    counts = [1 + int(s) for s in shares]
    order = sorted(range(len(lengths)), key=lambda i: (-(shares[i] - int(shares[i])), i))
    for i in order[:total - sum(counts)]:
        counts[i] += 1
    return counts


def collision_segments(outline):
    """The outline's edges, each split into equal segments so that the platform has its set count."""
    es = edges(outline)
    total = outline.segments if outline.segments is not None else len(es)
    if total < len(es):
        raise ValueError("outline has %d edges, more than its %d segments" % (len(es), total))
    counts = split_counts([math.dist(a, b) for a, b in es], total)
    segs = []
    for (a, b), k in zip(es, counts):
        pts = [(a[0] + (b[0] - a[0]) * i / k, a[1] + (b[1] - a[1]) * i / k) for i in range(k + 1)]
        segs.extend((pts[i], pts[i + 1]) for i in range(k))
    return segs


def visual_polygon(outline):
    if outline.closed:
        return list(outline.points)
    dx, dy = outline.band
    return list(outline.points) + [(x + dx, y + dy) for x, y in reversed(outline.points)]


def vec(p):
    return {"x": {"value": milli(p[0])}, "y": {"value": milli(p[1])}}


def level_value(d):
    items = []
    for b in d.boxes:
        items.append({"_t": "box-platform",
                      "iso": {"t": vec((b.x, b.y)), "r": {"value": milli(b.angle)}},
                      "size": {"hw": {"value": milli(b.hw)}, "hh": {"value": milli(b.hh)}}})
    for o in d.outlines:
        segs = collision_segments(o)
        points = [vec(p) for seg in segs for p in seg]
        indices = [{"a": 2 * k, "b": 2 * k + 1} for k in range(len(segs))]
        items.append({"_t": "platform", "points": points, "indices": indices,
                      "visual-shape": [vec(p) for p in visual_polygon(o)]})
    for kind, ps in (("crystal", d.crystals), ("trap", d.traps), ("level-exit", d.exits)):
        items.extend(dict({"_t": kind}, **vec(p)) for p in ps)
    x, y, angle = d.rocket
    return {"id": d.id, "name": d.name, "items": items,
            "rocket": {"t": vec((x, y)), "r": {"value": milli(angle)}}}


def level_text(d):
    """One line, keys in alphabetical order, no spaces."""
    return json.dumps(level_value(d), sort_keys=True, separators=(",", ":"), ensure_ascii=True)


# --- the stored level, read back ------------------------------------------------------------------

class Stored:
    """What a level text holds, in metres and degrees, by kind."""

    def __init__(self, value):
        def pt(v):
            return (v["x"]["value"] / 1000.0, v["y"]["value"] / 1000.0)

        self.id = value["id"]
        self.name = value["name"]
        r = value["rocket"]
        self.rocket = pt(r["t"]) + (r["r"]["value"] / 1000.0,)
        self.rocket_milli = (r["t"]["x"]["value"], r["t"]["y"]["value"], r["r"]["value"])
        self.boxes, self.platforms, self.crystals, self.traps, self.exits = [], [], [], [], []
        for it in value["items"]:
            t = it["_t"]
            if t == "box-platform":
                self.boxes.append((pt(it["iso"]["t"]), it["iso"]["r"]["value"] / 1000.0,
                                   it["size"]["hw"]["value"] / 1000.0, it["size"]["hh"]["value"] / 1000.0))
            elif t == "platform":
                self.platforms.append(([pt(p) for p in it["points"]],
                                       [(s["a"], s["b"]) for s in it["indices"]],
                                       [pt(p) for p in it["visual-shape"]]))
            else:
                {"crystal": self.crystals, "trap": self.traps, "level-exit": self.exits}[t].append(pt(it))


def box_corners(center, angle, hw, hh):
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    return [(center[0] + c * x - s * y, center[1] + s * x + c * y)
            for x, y in ((-hw, -hh), (hw, -hh), (hw, hh), (-hw, hh))]


def point_segment_distance(p, a, b):
    ax, ay = b[0] - a[0], b[1] - a[1]
    l2 = ax * ax + ay * ay
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * ax + (p[1] - a[1]) * ay) / l2))
    return math.dist(p, (a[0] + t * ax, a[1] + t * ay))


def inside_polygon(p, poly):
    inside = False
    n = len(poly)
    for i in range(n):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
        if (y0 > p[1]) != (y1 > p[1]) and p[0] < x0 + (p[1] - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def segments_cross(a, b, c, d):
    """Proper crossing or touching of two segments that share no end point."""
    def orient(p, q, r):
        v = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
        return (v > 1e-12) - (v < -1e-12)

    def on(p, q, r):
        return min(p[0], q[0]) <= r[0] <= max(p[0], q[0]) and min(p[1], q[1]) <= r[1] <= max(p[1], q[1])

    o1, o2, o3, o4 = orient(a, b, c), orient(a, b, d), orient(c, d, a), orient(c, d, b)
    if o1 != o2 and o3 != o4:
        return True
    return ((o1 == 0 and on(a, b, c)) or (o2 == 0 and on(a, b, d)) or
            (o3 == 0 and on(c, d, a)) or (o4 == 0 and on(c, d, b)))


def polygon_problems(poly):
    n = len(poly)
    if n < 3:
        return ["has fewer than three corners"]
    area = sum(poly[i][0] * poly[(i + 1) % n][1] - poly[(i + 1) % n][0] * poly[i][1] for i in range(n))
    if abs(area) < 1e-6:
        return ["has no area"]
    for i in range(n):
        for j in range(i + 1, n):
            if j == i + 1 or (i == 0 and j == n - 1):
                continue
            if segments_cross(poly[i], poly[(i + 1) % n], poly[j], poly[(j + 1) % n]):
                return ["crosses itself at edges %d and %d" % (i, j)]
    return []


class Geometry:
    """Everything solid in a stored level: collision segments and the regions inside walls."""

    def __init__(self, st):
        self.segments = []  # (a, b, label)
        self.solids = []  # (polygon, label)
        for k, (center, angle, hw, hh) in enumerate(st.boxes):
            corners = box_corners(center, angle, hw, hh)
            self.solids.append((corners, "box %d" % k))
            self.segments.extend((corners[i], corners[(i + 1) % 4], "box %d" % k) for i in range(4))
        for k, (points, indices, visual) in enumerate(st.platforms):
            for a, b in indices:
                if 0 <= a < len(points) and 0 <= b < len(points):
                    self.segments.append((points[a], points[b], "platform %d" % k))
            if len(visual) >= 3:
                self.solids.append((visual, "platform %d" % k))

    def clearance(self, p):
        """Distance to the nearest solid edge (negative inside a solid), and what it is."""
        best, label = math.inf, None
        for a, b, what in self.segments:
            dist = point_segment_distance(p, a, b)
            if dist < best:
                best, label = dist, what
        for poly, what in self.solids:
            if inside_polygon(p, poly):
                return -1.0, what
        return best, label


def check_stored(st):
    """Problems of a stored level against its table row and its own geometry, as messages."""
    errors = []
    entry = table.BY_ID.get(st.id)
    if entry is None:
        return ["id %s is not in the level table" % st.id]
    if st.name != entry.name:
        errors.append("name %r, table says %r" % (st.name, entry.name))
    if st.rocket_milli != (entry.x, entry.y, entry.angle):
        errors.append("rocket start %s, table says %s" % (st.rocket_milli, (entry.x, entry.y, entry.angle)))
    counts = (len(st.boxes), len(st.platforms), sum(len(i) for _, i, _ in st.platforms),
              len(st.crystals), len(st.traps), len(st.exits))
    want = (entry.boxes, entry.platforms, entry.segments, entry.crystals, entry.traps, entry.exits)
    names = ("box platforms", "platforms", "segments", "crystals", "traps", "exits")
    for name, have, need in zip(names, counts, want):
        if have != need:
            errors.append("%d %s, table says %d" % (have, name, need))

    for k, (points, indices, visual) in enumerate(st.platforms):
        for s, (a, b) in enumerate(indices):
            if (a, b) != (2 * s, 2 * s + 1):
                errors.append("platform %d segment %d joins %d-%d, not its own points" % (k, s, a, b))
        if len(points) != 2 * len(indices):
            errors.append("platform %d has %d points for %d segments" % (k, len(points), len(indices)))
        for s, (a, b) in enumerate(indices):
            if 0 <= a < len(points) and 0 <= b < len(points) and points[a] == points[b]:
                errors.append("platform %d segment %d has no length" % (k, s))
        errors.extend("platform %d outline %s" % (k, e) for e in polygon_problems(visual))
    for k, (_, _, hw, hh) in enumerate(st.boxes):
        if hw <= 0 or hh <= 0:
            errors.append("box %d has no size" % k)

    # Stored-position bounds of the whole set.
    xs, ys = [st.rocket[0]], [st.rocket[1]]
    for center, _, _, _ in st.boxes:
        xs.append(center[0])
        ys.append(center[1])
    for points, _, visual in st.platforms:
        xs += [p[0] for p in points + visual]
        ys += [p[1] for p in points + visual]
    for p in st.crystals + st.traps + st.exits:
        xs.append(p[0])
        ys.append(p[1])
    lo_x, hi_x = table.STORED_X
    if st.id != table.WIDE_LEVEL:
        lo_x, hi_x = max(lo_x, -table.WIDE_LIMIT), min(hi_x, table.WIDE_LIMIT)
    if min(xs) < lo_x or max(xs) > hi_x or min(ys) < table.STORED_Y[0] or max(ys) > table.STORED_Y[1]:
        errors.append("stored positions run beyond the level set's bounds")
    return errors


def check_design(d):
    """Every problem of a design: the stored checks plus what only the design knows (outer walls)."""
    try:
        st = Stored(json.loads(level_text(d)))
    except ValueError as e:
        return [str(e)]
    errors = check_stored(st)
    geo = Geometry(st)

    def visible(p, margin):
        return abs(p[0]) + margin <= VIEW_HALF_W and abs(p[1]) + margin <= VIEW_HALF_H

    for k, b in enumerate(d.boxes):
        if not b.outer and not all(visible(c, 0) for c in box_corners((stored(b.x), stored(b.y)), b.angle, b.hw, b.hh)):
            errors.append("box %d runs out of view and is not an outer wall" % k)
    for k, o in enumerate(d.outlines):
        if not o.outer and not all(visible(p, 0) for p in visual_polygon(o)):
            errors.append("platform %d runs out of view and is not an outer wall" % k)

    for kind, ps, r in (("crystal", st.crystals, CRYSTAL_R), ("trap", st.traps, TRAP_R), ("exit", st.exits, EXIT_R)):
        for k, p in enumerate(ps):
            if not visible(p, r):
                errors.append("%s %d at %s is not fully in view" % (kind, k, p))
            gap, what = geo.clearance(p)
            if gap < r + ITEM_MARGIN:
                errors.append("%s %d at %s overlaps %s" % (kind, k, p, what))
    for k, c in enumerate(st.crystals):
        for j, t in enumerate(st.traps):
            if math.dist(c, t) < CRYSTAL_TRAP_GAP:
                errors.append("crystal %d lies too close to trap %d" % (k, j))
    for k, e in enumerate(st.exits):
        for j, t in enumerate(st.traps):
            if math.dist(e, t) < EXIT_TRAP_GAP:
                errors.append("exit %d lies too close to trap %d" % (k, j))

    start = st.rocket[:2]
    need = ROCKET_R + START_MARGIN if st.rocket[2] == 0 else RECOVER_R
    if not visible(start, ROCKET_R):
        errors.append("rocket start is not fully in view")
    gap, what = geo.clearance(start)
    if gap < need:
        errors.append("rocket start is %.2f m from %s, needs %.2f" % (max(gap, 0.0), what, need))
    for kind, ps, r in (("crystal", st.crystals, CRYSTAL_R), ("trap", st.traps, TRAP_R), ("exit", st.exits, EXIT_R)):
        for k, p in enumerate(ps):
            if math.dist(start, p) < r + need:
                errors.append("rocket start touches %s %d" % (kind, k))
    return errors


# --- designs on disk ------------------------------------------------------------------------------

LEVEL_DIR = os.path.join(HERE, "levels")


def load_design(level_id, directory=LEVEL_DIR):
    return runpy.run_path(os.path.join(directory, level_id + ".py"))["design"]()


# --- pictures -------------------------------------------------------------------------------------

def read_trace(lines):
    """Poses from lines of "tick x y angle" (angle in radians); blank lines and # comments skipped."""
    poses = []
    for n, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        parts = text.split()
        try:
            if len(parts) != 4:
                raise ValueError
            poses.append((int(parts[0]), float(parts[1]), float(parts[2]), float(parts[3])))
        except ValueError:
            raise ValueError("trace line %d is not \"tick x y angle\": %r" % (n, text)) from None
    return poses


def svg(st, trace=None, scale=30.0):
    x0, x1, y0, y1 = -22.5, 22.5, -15.0, 15.0
    if st.id == table.WIDE_LEVEL:
        x1 = 35.0

    def p(pt):
        return "%.1f,%.1f" % ((pt[0] - x0) * scale, (y1 - pt[1]) * scale)

    def poly(points, style):
        return '<polygon points="%s" style="%s"/>' % (" ".join(p(q) for q in points), style)

    def circle(c, r, style):
        return '<circle cx="%s" cy="%s" r="%.1f" style="%s"/>' % (*p(c).split(","), r * scale, style)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">' % ((x1 - x0) * scale, (y1 - y0) * scale),
           '<rect width="100%" height="100%" fill="#c0c0d9"/>',
           poly(rect(-VIEW_HALF_W, -VIEW_HALF_H, VIEW_HALF_W, VIEW_HALF_H), "fill:#d8d8ea;stroke:none")]
    for points, indices, visual in st.platforms:
        out.append(poly(visual, "fill:#f4f1e8;stroke:none"))
        for a, b in indices:
            if 0 <= a < len(points) and 0 <= b < len(points):
                out.append('<line x1="%s" y1="%s" x2="%s" y2="%s" style="stroke:#333;stroke-width:2"/>'
                           % (*p(points[a]).split(","), *p(points[b]).split(",")))
    for center, angle, hw, hh in st.boxes:
        out.append(poly(box_corners(center, angle, hw, hh), "fill:#e6dcc4;stroke:#333;stroke-width:2"))
    for c in st.exits:
        out.append(circle(c, EXIT_R * 1.35, "fill:#071b34"))
        out.append(circle(c, EXIT_R, "fill:#e8e79c"))
    for c in st.crystals:
        out.append(circle(c, CRYSTAL_R, "fill:#d246d0"))
    for c in st.traps:
        out.append(circle(c, TRAP_R, "fill:#000"))

    def rocket(x, y, angle_rad, style):
        c, s = math.cos(angle_rad), math.sin(angle_rad)
        return poly([(x + c * hx - s * hy, y + s * hx + c * hy) for hx, hy in HULL], style)

    out.append(rocket(st.rocket[0], st.rocket[1], math.radians(st.rocket[2]), "fill:#3070d0;stroke:#123"))
    if trace:
        out.append('<polyline points="%s" style="fill:none;stroke:#d03030;stroke-width:2"/>'
                   % " ".join(p((x, y)) for _, x, y, _ in trace))
        for tick, x, y, angle in trace:
            if tick % 100 == 0:
                out.append(rocket(x, y, angle, "fill:none;stroke:#d03030;stroke-width:1"))
        _, x, y, angle = trace[-1]
        out.append(rocket(x, y, angle, "fill:#d03030;stroke:#400"))
    # The camera's view, over the outer walls that run beyond it.
    out.append(poly(rect(-VIEW_HALF_W, -VIEW_HALF_H, VIEW_HALF_W, VIEW_HALF_H),
                    "fill:none;stroke:#2040a0;stroke-width:2;stroke-dasharray:8,5"))
    out.append('<text x="10" y="24" style="font:18px sans-serif">%s (%s)</text>' % (st.name, st.id))
    out.append("</svg>")
    return "\n".join(out) + "\n"


# --- command line ---------------------------------------------------------------------------------

# --- robustness of a reference script --------------------------------------------------------------

NORM_ITEM = re.compile(r"(ab|a|b)?([1-9][0-9]*)")
# The readers' shortest step: a variant never shortens a step below it, as no script can hold one.
MIN_STEP = 10
WAITS = (1, 2, 3, 4, 5)


def norm_items(text):
    """Items of a normalized-form script as its reader builds steps from them: (letters, ticks) for the
    initial wait, if any (letters ""), and one per toggle item."""
    text = text.strip()
    if not text.startswith("!"):
        raise ValueError("not a normalized-form script")
    pos, items = 1, []
    while pos < len(text):
        m = NORM_ITEM.match(text, pos)
        if not m or (m.group(1) is None and pos != 1):
            raise ValueError("cannot read the script at %r" % text[pos:pos + 15])
        items.append((m.group(1) or "", int(m.group(2))))
        pos = m.end()
    return items


def norm_step_count(text):
    """Steps of a normalized-form script: the initial wait, if any, and one per toggle item."""
    return len(norm_items(text))


def norm_text(items):
    return "!" + "".join("%s%d" % item for item in items)


def random_variants(items, count, seed, moved=3):
    """`count` variants, each with `moved` distinct steps one tick longer or shorter, drawn from a fixed
    seed: lists of (step, change)."""
    rng = random.Random(seed)
    variants = []
    for _ in range(count):
        steps = sorted(rng.sample(range(len(items)), min(moved, len(items))))
        variants.append([(i, rng.choice((1, -1)) if items[i][1] > MIN_STEP else 1) for i in steps])
    return variants


def run_sim(args):
    """One kestrava_sim run; True when it finishes (a finish needs every crystal). The printed outcome
    decides, not the exit code."""
    out = subprocess.run(args, capture_output=True, text=True, check=False)
    if re.search(r"finished at tick (\d+) with (\d+) of \2 crystals", out.stdout):
        return True
    if re.search(r"^(finished|crashed|still flying) ", out.stdout, re.MULTILINE):
        return False
    raise RuntimeError("kestrava_sim gave no outcome: %s" % (out.stderr.strip() or out.stdout.strip()))


Robustness = collections.namedtuple("Robustness", "failing one_tick random_ok random_total waits")


def robustness(sim, level, script_path, jobs, samples=200, seed=1, runner=run_sim):
    """Runs the script's variants: (a) each step one tick longer and one tick shorter, one at a time;
    (b) `samples` random variants with three steps each moved by one tick; (c) a wait of 1 to 5 ticks
    first. `failing` lists the failing (a) variants, `waits` holds (wait, finishes) pairs."""
    with open(script_path) as f:
        items = norm_items(f.read())
    one_tick = [(i, d) for i in range(len(items)) for d in (1, -1)]
    random_sets = random_variants(items, samples, seed)
    runs = [[sim, "--adjust", "%d:%+d" % (i, d), level, script_path] for i, d in one_tick]
    runs += [[sim, "--wait", str(w), level, script_path] for w in WAITS]
    runs.append([sim, level, script_path])
    with tempfile.TemporaryDirectory(prefix="leveltool-") as tmp:
        for k, changes in enumerate(random_sets):
            varied = list(items)
            for i, d in changes:
                varied[i] = (varied[i][0], varied[i][1] + d)
            path = os.path.join(tmp, "variant-%d.txt" % k)
            with open(path, "w") as f:
                f.write(norm_text(varied) + "\n")
            runs.append([sim, level, path])
        if jobs > 1:
            with multiprocessing.Pool(jobs) as pool:
                results = pool.map(runner, runs)
        else:
            results = [runner(r) for r in runs]
    n_one, n_wait = len(one_tick), len(WAITS)
    if not results[n_one + n_wait]:
        raise RuntimeError("the script itself does not finish with every crystal")
    failing = [v for v, ok in zip(one_tick, results[:n_one]) if not ok]
    waits = list(zip(WAITS, results[n_one:n_one + n_wait]))
    random_ok = sum(results[n_one + n_wait + 1:])
    return Robustness(failing, n_one, random_ok, len(random_sets), waits)


def percent(part, whole):
    return 100.0 * part / whole if whole else 0.0


def robustness_line(name, r):
    one_ok = r.one_tick - len(r.failing)
    waits_ok = sum(ok for _, ok in r.waits)
    return ("%s: (a) one step \u00b11: %d of %d (%.0f %%); (b) three steps \u00b11: %d of %d (%.0f %%); "
            "(c) wait %d-%d first: %d of %d finish"
            % (name, one_ok, r.one_tick, percent(one_ok, r.one_tick), r.random_ok, r.random_total,
               percent(r.random_ok, r.random_total), WAITS[0], WAITS[-1], waits_ok, len(r.waits)))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("check", help="check designs (all when no id is given)")
    c.add_argument("ids", nargs="*")
    e = sub.add_parser("emit", help="check designs and write their level texts")
    e.add_argument("ids", nargs="*")
    e.add_argument("--out", default=os.path.join(HERE, "..", "..", "krlevels", "levels"))
    v = sub.add_parser("verify", help="check stored level texts")
    v.add_argument("files", nargs="+")
    s = sub.add_parser("svg", help="draw a level, optionally with a flown path")
    s.add_argument("id", help="level id with a design, or a level JSON file")
    s.add_argument("--trace", help='file of "tick x y angle" lines')
    s.add_argument("--out", required=True)
    r = sub.add_parser("robust", help="share of a reference script's one-tick variants that still finish")
    r.add_argument("id", help="level id (built into kestrava_sim) or level JSON file")
    r.add_argument("--script", help="script file (default: solutions/<id>.txt)")
    r.add_argument("--sim", default=os.path.join(HERE, "..", "..", "build", "release", "kestrava_sim"))
    r.add_argument("-j", "--jobs", type=int, default=4)
    r.add_argument("--samples", type=int, default=200, help="random variants with three steps moved (default 200)")
    r.add_argument("--seed", type=int, default=1, help="seed of the random variants (default 1)")
    r.add_argument("--verbose", action="store_true", help="list the failing variants")
    args = parser.parse_args(argv)

    if args.command == "robust":
        if args.samples < 0:
            parser.error("--samples needs a count of 0 or more")
        script = args.script or os.path.join(HERE, "solutions", os.path.basename(args.id).split(".")[0] + ".txt")
        r = robustness(args.sim, args.id, script, args.jobs, args.samples, args.seed)
        print(robustness_line(args.id, r))
        if args.verbose and r.failing:
            print("failing: " + " ".join("%d:%+d" % v for v in r.failing))
        return 0

    if args.command in ("check", "emit"):
        ids = args.ids or [entry.id for entry in table.LEVELS]
        failed = False
        for level_id in ids:
            d = load_design(level_id)
            errors = check_design(d)
            for err in errors:
                print("%s %s: %s" % (level_id, d.name, err))
            failed = failed or bool(errors)
            if args.command == "emit" and not errors:
                with open(os.path.join(args.out, level_id + ".json"), "w") as f:
                    f.write(level_text(d) + "\n")
        return 1 if failed else 0
    if args.command == "verify":
        failed = False
        for path in args.files:
            with open(path) as f:
                text = f.read()
            errors = check_stored(Stored(json.loads(text)))
            if text.rstrip("\n") != json.dumps(json.loads(text), sort_keys=True, separators=(",", ":")):
                errors.append("not compact one-line JSON with sorted keys")
            for err in errors:
                print("%s: %s" % (path, err))
            failed = failed or bool(errors)
        return 1 if failed else 0
    if args.id.endswith(".json"):
        with open(args.id) as f:
            stored_level = Stored(json.loads(f.read()))
    else:
        stored_level = Stored(json.loads(level_text(load_design(args.id))))
    trace = None
    if args.trace:
        with open(args.trace) as f:
            trace = read_trace(f)
    with open(args.out, "w") as f:
        f.write(svg(stored_level, trace))
    return 0


if __name__ == "__main__":
    sys.exit(main())
