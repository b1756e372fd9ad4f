"""Writes the game's model file: a binary glTF 2.0 with the flat meshes "rocket", "triangle", "trap" and
"cross", standard library only.

Usage: /usr/bin/python3 make_models.py OUT.glb

Every mesh lies in the x-y plane (z = 0, normals +z), in metres of the level simulation, centred on the
origin of the thing it shows; triangles wind counter-clockwise seen from +z. The game colours meshes by
material, so only the outline matters. Sizes follow how the scene places them:
- "rocket" at scale 1 on the rocket body: the body's hull octagon, two engine nozzles at the bottom
  corners (engine A left, engine B right; the flames start just below them) and two landing legs whose
  feet end where the body's downward leg sensors reach, so a rocket at rest stands on its feet;
- "triangle" is shown at scale 0.7 and turned upside down for a crystal (sensor radius 0.35), so its
  circumradius is 0.5;
- "trap" at scale 1 (sensor radius 0.5): a spiked mine reaching radius 0.5;
- "cross" at 0.8 x 0.8 = 0.64 inside an exit's inner disc of radius 0.4: a plus sign of half length 0.5.
"""

import json
import math
import struct
import sys

# The rocket body's hull, body frame (it must stay covered by the drawing).
HULL = [(0.0, 0.539786), (-0.204028, 0.367195), (-0.446661, -0.074642), (-0.434786, -0.263907),
        (0.0, -0.310538), (0.434786, -0.263907), (0.446661, -0.074642), (0.204028, 0.367195)]
NOZZLE_X = 0.264833   # the engine flames start at (+-NOZZLE_X, -0.489701)
FOOT_Y = -0.443       # the downward leg sensors end 0.16 below the side anchors at y -0.2832


class Mesh:
    """Triangle soup being built: positions (x, y) and index triples."""

    def __init__(self):
        self.points = []
        self.triangles = []

    def fan(self, outline, centre=None):
        """Adds a polygon that is star-shaped around `centre` (its centroid by default)."""
        outline = ccw(outline)
        if centre is None:
            centre = (sum(p[0] for p in outline) / len(outline), sum(p[1] for p in outline) / len(outline))
        c = len(self.points)
        self.points.append(centre)
        base = len(self.points)
        self.points.extend(outline)
        n = len(outline)
        for i in range(n):
            self.triangles.append((c, base + i, base + (i + 1) % n))

    def mirrored_fan(self, outline, centre=None):
        """Adds a polygon given for the left side (engine A) and its mirror image on the right."""
        self.fan(outline, centre)
        self.fan([(-x, y) for x, y in outline], None if centre is None else (-centre[0], centre[1]))


def signed_area(outline):
    return 0.5 * sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(outline, outline[1:] + outline[:1]))


def ccw(outline):
    return list(outline) if signed_area(outline) > 0 else list(reversed(outline))


def arc(cx, cy, r, a0, a1, n):
    """n + 1 points from angle a0 to a1 (degrees)."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * k / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * k / n))) for k in range(n + 1)]


def rocket():
    m = Mesh()
    # Body: the hull, with a rounded nose over its two upper edges.
    nose = arc(0.0, 0.30, 0.245, 30, 150, 8)
    body = [(0.446661, -0.074642)] + [p for p in nose if p[1] > 0.367195 - 1e-9] + HULL[2:6]
    m.fan(HULL)
    m.fan(body, (0.0, 0.0))
    # Engine housings round the side anchors, one per engine, ending in a collar above the nozzle.
    housing = arc(-0.290, -0.225, 0.125, 90, 200, 6)
    m.mirrored_fan([(-0.190, -0.100)] + housing[1:] + [(-0.395, -0.315), (-0.340, -0.345), (-0.190, -0.345)],
                   (-0.290, -0.240))
    # Nozzle bells: a narrow throat under the collar, flaring out to the exit just above the flame start.
    bell = [(-NOZZLE_X + 0.048, -0.340), (-NOZZLE_X + 0.058, -0.385), (-NOZZLE_X + 0.078, -0.415),
            (-NOZZLE_X + 0.098, -0.437), (-NOZZLE_X - 0.098, -0.437), (-NOZZLE_X - 0.078, -0.415),
            (-NOZZLE_X - 0.058, -0.385), (-NOZZLE_X - 0.048, -0.340)]
    m.mirrored_fan(bell)
    # Landing legs: a strut from the body's flank out to a foot pad resting at the sensors' depth.
    strut = [(-0.405, -0.150), (-0.445, -0.165), (-0.465, -0.425), (-0.430, -0.425)]
    m.mirrored_fan(strut)
    pad = [(-0.500, FOOT_Y), (-0.395, FOOT_Y), (-0.405, FOOT_Y + 0.025), (-0.490, FOOT_Y + 0.025)]
    m.mirrored_fan(pad)
    return m


def regular(n, r, phase_deg):
    return [(r * math.cos(math.radians(phase_deg + 360.0 * k / n)),
             r * math.sin(math.radians(phase_deg + 360.0 * k / n))) for k in range(n)]


def triangle():
    m = Mesh()
    m.fan(regular(3, 0.5, 90.0), (0.0, 0.0))
    return m


def trap():
    m = Mesh()
    spikes, outer, inner = 12, 0.5, 0.34
    star = []
    for k in range(spikes):
        a = 360.0 * k / spikes
        star.append((outer * math.cos(math.radians(a)), outer * math.sin(math.radians(a))))
        star.append((inner * math.cos(math.radians(a + 180.0 / spikes)),
                     inner * math.sin(math.radians(a + 180.0 / spikes))))
    m.fan(star, (0.0, 0.0))
    return m


def cross():
    m = Mesh()
    l, w = 0.5, 0.12
    plus = [(w, -w), (l, -w), (l, w), (w, w), (w, l), (-w, l), (-w, w), (-l, w), (-l, -w), (-w, -w),
            (-w, -l), (w, -l)]
    m.fan(plus, (0.0, 0.0))
    return m


MESHES = [("rocket", rocket), ("triangle", triangle), ("trap", trap), ("cross", cross)]

FLOAT, UINT32 = 5126, 5125
ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER = 34962, 34963


def build_glb(meshes):
    """meshes: list of (name, Mesh). Returns the .glb bytes."""
    doc = {"asset": {"version": "2.0", "generator": "Kestrava tools/assets/make_models.py"},
           "scene": 0, "scenes": [{"nodes": list(range(len(meshes)))}], "nodes": [], "meshes": [],
           "accessors": [], "bufferViews": [], "buffers": []}
    blob = bytearray()

    def view(data, target):
        while len(blob) % 4:
            blob.append(0)
        doc["bufferViews"].append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data),
                                   "target": target})
        blob.extend(data)
        return len(doc["bufferViews"]) - 1

    def accessor(data, target, component, kind, count, extra=None):
        acc = {"bufferView": view(data, target), "componentType": component, "count": count, "type": kind}
        acc.update(extra or {})
        doc["accessors"].append(acc)
        return len(doc["accessors"]) - 1

    for index, (name, mesh) in enumerate(meshes):
        pts = [(round(x, 6), round(y, 6)) for x, y in mesh.points]
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
        n = len(pts)
        pos = b"".join(struct.pack("<3f", x, y, 0.0) for x, y in pts)
        # Round-trip through float32 so that min and max match the stored values exactly.
        stored = [struct.unpack("<3f", pos[12 * i:12 * i + 12]) for i in range(n)]
        lo = [min(s[k] for s in stored) for k in range(3)]
        hi = [max(s[k] for s in stored) for k in range(3)]
        nor = struct.pack("<3f", 0.0, 0.0, 1.0) * n
        # Texture coordinates span the mesh's bounding box, v pointing down as glTF has it.
        uv = b"".join(struct.pack("<2f", (x - x0) / (x1 - x0), (y1 - y) / (y1 - y0)) for x, y in pts)
        idx = b"".join(struct.pack("<3I", *t) for t in mesh.triangles)
        prim = {"attributes": {
            "POSITION": accessor(pos, ARRAY_BUFFER, FLOAT, "VEC3", n, {"min": lo, "max": hi}),
            "NORMAL": accessor(nor, ARRAY_BUFFER, FLOAT, "VEC3", n),
            "TEXCOORD_0": accessor(uv, ARRAY_BUFFER, FLOAT, "VEC2", n)},
            "indices": accessor(idx, ELEMENT_ARRAY_BUFFER, UINT32, "SCALAR", 3 * len(mesh.triangles)),
            "mode": 4}
        doc["meshes"].append({"name": name, "primitives": [prim]})
        doc["nodes"].append({"name": name, "mesh": index})
    while len(blob) % 4:
        blob.append(0)
    doc["buffers"].append({"byteLength": len(blob)})
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    total = 12 + 8 + len(text) + 8 + len(blob)
    return (struct.pack("<4sII", b"glTF", 2, total) + struct.pack("<I4s", len(text), b"JSON") + text
            + struct.pack("<I4s", len(blob), b"BIN\0") + bytes(blob))


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    meshes = [(name, make()) for name, make in MESHES]
    data = build_glb(meshes)
    with open(argv[1], "wb") as f:
        f.write(data)
    for name, mesh in meshes:
        print(f"{name}: {len(mesh.points)} vertices, {len(mesh.triangles)} triangles")
    print(f"{argv[1]}: {len(data)} bytes")


if __name__ == "__main__":
    main(sys.argv)
