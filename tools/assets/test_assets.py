"""Checks of the game's generated assets as the game uses them: the model file's meshes (names, layout,
sizes, the rocket drawing covering the rocket body's hull), the images (sizes, transparency, seamless
tiling), the fonts (Latin and Cyrillic) and the sounds (rate, length, loudness, click-free ends and loop
seams). Standard-library Python; the sound checks decode with `sox` and are skipped, with a message,
where it is missing.

Run: /usr/bin/python3 -m unittest test_assets          (in this folder; CTest: asset_tests)
     /usr/bin/python3 test_assets.py --sounds           (the sound checks; CTest: asset_sound_tests)
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.normpath(os.path.join(HERE, "..", "..", "assets"))

# The rocket body's hull, body frame, and where its engine flames start (game side).
ROCKET_HULL = [(0.0, 0.539786), (-0.204028, 0.367195), (-0.446661, -0.074642), (-0.434786, -0.263907),
               (0.0, -0.310538), (0.434786, -0.263907), (0.446661, -0.074642), (0.204028, 0.367195)]
FLAME_STARTS = [(-0.264833, -0.489701), (0.264833, -0.489701)]
LEG_TIP_Y = -0.2832 - 0.16   # the downward leg sensors' ends: where a rocket at rest touches the floor


# ---------------------------------------------------------------------------------------------- glTF

class GlbMesh:
    """The first primitive of a named glTF mesh."""

    def __init__(self, positions, normals, uvs, indices, mode):
        self.positions, self.normals, self.uvs, self.indices, self.mode = positions, normals, uvs, indices, mode

    def triangles(self):
        p = self.positions
        return [tuple(p[self.indices[k + j]][:2] for j in range(3)) for k in range(0, len(self.indices), 3)]


COMPONENTS = {5126: ("f", 4), 5125: ("I", 4), 5123: ("H", 2), 5121: ("B", 1)}
WIDTHS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


def read_glb(path):
    """Returns (JSON document, BIN chunk) of a binary glTF 2.0 file; raises ValueError on a bad layout."""
    with open(path, "rb") as f:
        data = f.read()
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    if magic != b"glTF" or version != 2 or length != len(data):
        raise ValueError(f"not a glTF 2.0 binary of the stated length: {magic!r} {version} {length}")
    jlen, jtype = struct.unpack_from("<I4s", data, 12)
    if jtype != b"JSON":
        raise ValueError("first chunk is not JSON")
    doc = json.loads(data[20:20 + jlen])
    rest = 20 + jlen
    blob = b""
    if rest < len(data):
        blen, btype = struct.unpack_from("<I4s", data, rest)
        if btype != b"BIN\0":
            raise ValueError("second chunk is not BIN")
        blob = data[rest + 8:rest + 8 + blen]
    return doc, blob


def read_accessor(doc, blob, index, want_type, want_components):
    acc = doc["accessors"][index]
    if acc["type"] != want_type or acc["componentType"] not in want_components:
        raise ValueError(f"accessor {index}: {acc['type']}/{acc['componentType']}, expected {want_type}")
    view = doc["bufferViews"][acc["bufferView"]]
    fmt, size = COMPONENTS[acc["componentType"]]
    width = WIDTHS[acc["type"]]
    stride = view.get("byteStride", size * width)
    start = view.get("byteOffset", 0) + acc.get("byteOffset", 0)
    end = start + stride * (acc["count"] - 1) + size * width
    if end > view.get("byteOffset", 0) + view["byteLength"] or end > len(blob):
        raise ValueError(f"accessor {index} runs past its buffer view")
    rows = [struct.unpack_from("<" + fmt * width, blob, start + k * stride) for k in range(acc["count"])]
    return [r[0] for r in rows] if width == 1 else rows


def read_glb_meshes(path):
    doc, blob = read_glb(path)
    meshes = {}
    for mesh in doc.get("meshes", []):
        prim = mesh["primitives"][0]
        attrs = prim["attributes"]
        meshes[mesh.get("name")] = GlbMesh(
            read_accessor(doc, blob, attrs["POSITION"], "VEC3", (5126,)),
            read_accessor(doc, blob, attrs["NORMAL"], "VEC3", (5126,)),
            read_accessor(doc, blob, attrs["TEXCOORD_0"], "VEC2", (5126,)),
            read_accessor(doc, blob, prim["indices"], "SCALAR", (5125, 5123)),
            prim.get("mode", 4))
    return meshes


def cross2(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def in_triangle(p, tri, eps=1e-6):
    a, b, c = tri
    return cross2(a, b, p) >= -eps and cross2(b, c, p) >= -eps and cross2(c, a, p) >= -eps


def covered(p, tris):
    return any(in_triangle(p, t) for t in tris)


def in_polygon(p, poly):
    inside = False
    for a, b in zip(poly, poly[1:] + poly[:1]):
        if (a[1] > p[1]) != (b[1] > p[1]) and p[0] < a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]):
            inside = not inside
    return inside


def hull_points_not_covered(tris, step=0.01):
    """Points of a grid over the rocket's hull (and its corners) that no triangle covers."""
    xs = [p[0] for p in ROCKET_HULL]
    ys = [p[1] for p in ROCKET_HULL]
    grid = [(x0 * step, y0 * step) for x0 in range(int(min(xs) / step) - 1, int(max(xs) / step) + 2)
            for y0 in range(int(min(ys) / step) - 1, int(max(ys) / step) + 2)]
    probes = [p for p in grid if in_polygon(p, ROCKET_HULL)] + ROCKET_HULL
    return [p for p in probes if not covered(p, tris)]


def area_and_centroid(tris):
    total, cx, cy = 0.0, 0.0, 0.0
    for a, b, c in tris:
        area = cross2(a, b, c) / 2
        total += area
        cx += area * (a[0] + b[0] + c[0]) / 3
        cy += area * (a[1] + b[1] + c[1]) / 3
    return total, cx / total, cy / total


class ModelTest(unittest.TestCase):
    NAMES = ["rocket", "triangle", "trap", "cross"]

    @classmethod
    def setUpClass(cls):
        cls.doc, _ = read_glb(os.path.join(ASSETS, "models.glb"))
        cls.meshes = read_glb_meshes(os.path.join(ASSETS, "models.glb"))

    def test_the_four_meshes_are_flat_triangle_lists_facing_the_camera(self):
        for name in self.NAMES:
            with self.subTest(mesh=name):
                self.assertIn(name, self.meshes)
                m = self.meshes[name]
                n = len(m.positions)
                self.assertEqual(m.mode, 4)
                self.assertEqual((len(m.normals), len(m.uvs)), (n, n))
                self.assertEqual(len(m.indices) % 3, 0)
                self.assertGreater(len(m.indices), 0)
                self.assertTrue(all(0 <= i < n for i in m.indices))
                self.assertTrue(all(p[2] == 0.0 for p in m.positions))
                self.assertTrue(all(v == (0.0, 0.0, 1.0) for v in m.normals))
                # Counter-clockwise seen from +z, so no triangle is lost to back-face culling.
                self.assertTrue(all(cross2(*t) > 1e-9 for t in m.triangles()))
                prim = next(x for x in self.doc["meshes"] if x["name"] == name)["primitives"][0]
                acc = self.doc["accessors"][prim["attributes"]["POSITION"]]
                self.assertEqual(acc["min"], [min(p[k] for p in m.positions) for k in range(3)])
                self.assertEqual(acc["max"], [max(p[k] for p in m.positions) for k in range(3)])

    def test_item_meshes_match_their_sensors_at_the_scale_the_scene_draws_them(self):
        # (mesh, scale in the scene, smallest and largest world radius, why)
        cases = [("triangle", 0.7, 0.30, 0.40, "crystal sensor radius 0.35"),
                 ("trap", 1.0, 0.45, 0.55, "trap sensor radius 0.5"),
                 ("cross", 0.64, 0.25, 0.40, "inside the exit's inner disc of radius 0.4")]
        for name, scale, lo, hi, why in cases:
            with self.subTest(mesh=name, why=why):
                m = self.meshes[name]
                radius = scale * max(math.hypot(p[0], p[1]) for p in m.positions)
                self.assertGreaterEqual(radius, lo)
                self.assertLessEqual(radius, hi)
                _, cx, cy = area_and_centroid(m.triangles())
                self.assertLess(math.hypot(cx, cy), 0.01)   # turns and hovers about its middle

    def test_rocket_covers_its_hull_and_stands_on_feet_with_a_nozzle_over_each_flame(self):
        tris = self.meshes["rocket"].triangles()
        self.assertEqual(hull_points_not_covered(tris), [])
        half = [t for t in tris if all(p[0] <= 0 for p in t)]
        self.assertNotEqual(hull_points_not_covered(half), [])   # the check does see a gap
        for fx, fy in FLAME_STARTS:
            self.assertTrue(covered((fx, fy + 0.07), tris), "nozzle right above the flame start")
            self.assertFalse(covered((fx, fy), tris), "the flame starts outside the drawing")
        pts = self.meshes["rocket"].positions
        bottom = min(p[1] for p in pts)
        self.assertAlmostEqual(bottom, LEG_TIP_Y, delta=0.01)
        feet = [p for p in pts if p[1] < bottom + 0.005]
        self.assertTrue(any(p[0] < -0.3 for p in feet) and any(p[0] > 0.3 for p in feet))
        self.assertLessEqual(max(abs(p[0]) for p in pts), 0.5)
        for x, y, _ in pts:   # engine A's side mirrors engine B's
            self.assertTrue(covered((-x, y), tris), (x, y))


# ---------------------------------------------------------------------------------------------- PNG

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path):
    """Decodes an 8-bit, non-interlaced PNG into (width, height, rows of RGBA tuples)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, palette, trns = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or interlace:
        raise ValueError(f"unsupported PNG layout: depth {depth}, interlace {interlace}")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    stride = w * channels
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        prev = line
        px = [tuple(line[i:i + channels]) for i in range(0, stride, channels)]
        if ctype == 3:
            px = [palette[p[0]] + ((trns[p[0]] if trns and p[0] < len(trns) else 255),) for p in px]
        elif ctype == 2:
            px = [p + (255,) for p in px]
        elif ctype == 0:
            px = [(p[0], p[0], p[0], 255) for p in px]
        elif ctype == 4:
            px = [(p[0], p[0], p[0], p[1]) for p in px]
        rows.append(px)
    return w, h, rows


def seam_steps(rows):
    """For the wrap-around in x and in y: (mean colour step across the seam, the larger mean step of the
    two neighbouring line pairs just inside the edges). A seamless tile steps across its seam about as
    much as next to it."""
    def step(a, b):
        return sum(abs(p[k] - q[k]) for p, q in zip(a, b) for k in range(3)) / (3 * len(a))
    cols = [list(c) for c in zip(*rows)]
    return [(step(lines[-1], lines[0]), max(step(lines[-2], lines[-1]), step(lines[0], lines[1])))
            for lines in (cols, rows)]


def seam_is_smooth(rows):
    return all(seam <= 3.0 * local + 0.25 for seam, local in seam_steps(rows))


class ImageTest(unittest.TestCase):
    def load(self, name):
        return read_png(os.path.join(ASSETS, name))

    def test_tiled_images_have_their_sizes_and_no_visible_seam(self):
        for name, size in [("background.png", (500, 500)), ("platform.png", None)]:
            with self.subTest(image=name):
                w, h, rows = self.load(name)
                if size:   # the level lays background tiles 10.5 units apart at scale 0.021
                    self.assertEqual((w, h), size)
                self.assertTrue(all(p[3] == 255 for row in rows for p in row))
                self.assertTrue(seam_is_smooth(rows), seam_steps(rows))
                # The same image cut short no longer wraps smoothly: the check must see that.
                self.assertFalse(seam_is_smooth([r[:w - 13] for r in rows[:h - 13]]))

    def test_particle_sprites_are_white_with_soft_or_clear_rims(self):
        for name in ["disk.png", "block.png"]:
            with self.subTest(image=name):
                w, h, rows = self.load(name)
                # Emitters scale sprites by 1/32: a 32-pixel sprite is one world unit at particle scale 1.
                self.assertEqual((w, h), (32, 32))
                self.assertTrue(all(p[:3] == (255, 255, 255) for row in rows for p in row))
                self.assertEqual(rows[16][16][3], 255)
                self.assertEqual([rows[y][x][3] for x, y in [(0, 0), (31, 0), (0, 31), (31, 31)]], [0] * 4)
        _, _, disk = self.load("disk.png")
        # The disc fades outwards along its radius.
        alphas = [disk[16][x][3] for x in range(16, 32)]
        self.assertEqual(alphas, sorted(alphas, reverse=True))
        self.assertGreater(len([a for a in alphas if 0 < a < 255]), 3)
        _, _, block = self.load("block.png")
        self.assertTrue(all(block[y][x][3] == 255 for y in range(1, 31) for x in range(1, 31)))

    def test_menu_logo_has_the_header_aspect_and_a_transparent_surround(self):
        w, h, rows = self.load("menu-logo.png")
        self.assertAlmostEqual(w / h, 300 / 111.6, delta=0.01)
        # At least as sharp as the 450 x 167 pixels the header takes at the 1.5 UI scale.
        self.assertGreaterEqual(w, 450)
        corners = [rows[0][0], rows[0][-1], rows[-1][0], rows[-1][-1]]
        self.assertTrue(all(p[3] == 0 for p in corners))
        opaque = sum(1 for row in rows for p in row if p[3] == 255)
        self.assertGreater(opaque / (w * h), 0.15)


# ------------------------------------------------------------------------------------ fonts and sounds

def ttf_code_points(path):
    """Code points mapped by a TrueType file's Unicode cmap subtables (formats 4 and 12)."""
    with open(path, "rb") as f:
        data = f.read()
    _, count = struct.unpack_from(">IH", data, 0)
    tables = {}
    for k in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * k)
        tables[tag] = (offset, length)
    if b"glyf" not in tables:
        raise ValueError("no TrueType outlines")
    base = tables[b"cmap"][0]
    _, n = struct.unpack_from(">HH", data, base)
    points = set()
    for k in range(n):
        platform, encoding, offset = struct.unpack_from(">HHI", data, base + 4 + 8 * k)
        if platform not in (0, 3):
            continue
        sub = base + offset
        fmt = struct.unpack_from(">H", data, sub)[0]
        if fmt == 4:
            segs = struct.unpack_from(">H", data, sub + 6)[0] // 2
            ends = struct.unpack_from(f">{segs}H", data, sub + 14)
            starts = struct.unpack_from(f">{segs}H", data, sub + 16 + 2 * segs)
            for a, b in zip(starts, ends):
                points.update(range(a, b + 1))
        elif fmt == 12:
            groups = struct.unpack_from(">I", data, sub + 12)[0]
            for g in range(groups):
                a, b, _ = struct.unpack_from(">III", data, sub + 16 + 12 * g)
                points.update(range(a, b + 1))
    points.discard(0xFFFF)
    return points


class FontTest(unittest.TestCase):
    def test_both_fonts_cover_the_english_and_russian_texts_and_carry_their_licence(self):
        wanted = set(range(0x20, 0x7F)) | set(range(0x410, 0x450)) | {0x401, 0x451}   # ASCII, А-я, Ёё
        for path, licence in [("fonts/rubik/static/Rubik-Regular.ttf", "fonts/rubik/OFL.txt"),
                              ("fonts/Victor_Mono/static/VictorMono-Regular.ttf", "fonts/Victor_Mono/OFL.txt")]:
            with self.subTest(font=path):
                self.assertEqual(wanted - ttf_code_points(os.path.join(ASSETS, path)), set())
                with open(os.path.join(ASSETS, licence)) as f:
                    self.assertIn("SIL OPEN FONT LICENSE Version 1.1", f.read())


def decode_sound(path):
    """(sample rate, channel count, samples of the first channel in [-1, 1]) of a sound, decoded by sox."""
    wav = subprocess.run(["sox", path, "-t", "wav", "-e", "signed-integer", "-b", "16", "-"],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    if wav[:4] != b"RIFF" or wav[8:12] != b"WAVE":
        raise ValueError("sox gave no WAV")
    pos, rate, channels = 12, None, None
    while pos + 8 <= len(wav):
        kind, length = struct.unpack_from("<4sI", wav, pos)
        if kind == b"fmt ":
            _, channels, rate = struct.unpack_from("<HHI", wav, pos + 8)
        elif kind == b"data":
            data = wav[pos + 8:]   # a piped WAV cannot state its length: the data runs to the end
            data = data[:len(data) - len(data) % (2 * channels)]
            values = struct.unpack(f"<{len(data) // 2}h", data)
            return rate, channels, [v / 32768.0 for v in values[::channels]]
        pos += 8 + length + (length & 1)
    raise ValueError("no data chunk")


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def seam_jump(x):
    """(step from the last sample to the first, the 99.9th percentile of the steps inside): a loop that
    wraps without a click steps across its seam no more than the sound does inside."""
    steps = sorted(abs(b - a) for a, b in zip(x, x[1:]))
    return abs(x[0] - x[-1]), steps[int(0.999 * (len(steps) - 1))]


def loop_is_click_free(x, rate):
    jump, typical = seam_jump(x)
    w = rate // 20   # and the loudness does not jump either: the last and first 50 ms match
    head, tail = rms(x[:w]), rms(x[-w:])
    return jump <= typical and 0.6 <= head / tail <= 1.0 / 0.6


# (file, loops?, shortest and longest length in seconds, what it is for)
SOUNDS = [
    ("rocket-engine", True, 1.0, 4.0, "engine roar while an engine fires"),
    ("rocket-spawn", False, 0.3, 1.5, "the rocket arrives"),
    ("explosion", False, 1.0, 3.0, "the rocket crashes"),
    ("hit-steel-wood", False, 0.1, 0.8, "a hard knock on a leg"),
    ("gas-release", False, 0.2, 1.0, "an engine ignites"),
    ("flapping-flame", True, 1.0, 4.0, "flames flapping while the rocket spins or moves sideways"),
    ("turbine-off", False, 0.8, 2.5, "all engines stop"),
    ("wood-sliding-glass", True, 1.0, 4.0, "the rocket slides along a surface"),
    ("crystal-pickup", False, 0.3, 1.5, "a crystal is taken"),
    ("open-lock", False, 0.3, 1.5, "the last crystal opens the exit"),
    ("level-finish", False, 0.8, 2.5, "the level is finished"),
    ("new-record", False, 0.8, 3.0, "a new personal best or rank"),
]


@unittest.skipUnless(shutil.which("sox"), "sox is not installed")
class SoundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.decoded = {name: decode_sound(os.path.join(ASSETS, "audio", name + ".ogg"))
                       for name, *_ in SOUNDS}

    def test_sounds_are_44100_hz_of_the_right_length_loud_enough_and_unclipped(self):
        for name, _, shortest, longest, use in SOUNDS:
            with self.subTest(sound=name, use=use):
                rate, _, x = self.decoded[name]
                self.assertEqual(rate, 44100)
                self.assertTrue(shortest <= len(x) / rate <= longest, len(x) / rate)
                peak = max(abs(v) for v in x)
                self.assertGreater(peak, 0.5)          # the game's volumes assume full-scale sounds
                self.assertLess(peak, 0.999)
                self.assertEqual(sum(1 for v in x if abs(v) >= 32767 / 32768), 0)

    def test_loops_wrap_without_a_click_and_one_shots_start_and_end_in_silence(self):
        for name, loops, *_ in SOUNDS:
            with self.subTest(sound=name):
                rate, _, x = self.decoded[name]
                peak = max(abs(v) for v in x)
                if loops:
                    self.assertTrue(loop_is_click_free(x, rate), (seam_jump(x), rms(x[:2205]), rms(x[-2205:])))
                else:
                    self.assertLess(abs(x[0]), 0.1 * peak)     # no jump from silence
                    self.assertLess(rms(x[-rate // 100:]), 0.02 * peak)   # faded out: no click when it ends
        # A 440 Hz tone cut off mid-cycle clicks where it wraps; the check must catch that.
        tone = [0.8 * math.sin(2 * math.pi * 440 * i / 44100) for i in range(44100 + 25)]
        self.assertFalse(loop_is_click_free(tone, 44100))
        self.assertTrue(loop_is_click_free(tone[:44100], 44100))


SOUND_CLASSES = ["SoundTest"]


def main(argv):
    """Runs the sound checks (--sounds) or everything else, so that CTest can report a missing sox as a
    skip (exit code 77) without hiding the other checks."""
    sounds = "--sounds" in argv[1:]
    if sounds and shutil.which("sox") is None:
        print("sox is not installed: the sound checks are skipped (apt-get install sox libsox-fmt-all)")
        return 77
    module = sys.modules[__name__]
    loader = unittest.TestLoader()
    names = [n for n in dir(module) if n.endswith("Test") and isinstance(getattr(module, n), type)]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(getattr(module, n)) for n in names
                               if (n in SOUND_CLASSES) == sounds)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
