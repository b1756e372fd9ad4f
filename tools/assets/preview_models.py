"""Draws the meshes of a model file to a PNG for a look by eye: each mesh filled in the colour the game
gives it, large, with the rocket body's physics outline (hull, side balls, leg sensors, flame starts) over
the rocket in red, and each mesh again at its in-game size on the game's background colour.

Usage: /usr/bin/python3 preview_models.py MODELS.glb OUT.png   (needs python3-pil)
"""

import math
import struct
import sys

from PIL import Image, ImageDraw

import test_assets

COLOURS = {"rocket": (3, 5, 33), "triangle": (210, 70, 208), "trap": (0, 0, 0), "cross": (7, 27, 52)}
SCALES = {"rocket": 1.0, "triangle": 0.7, "trap": 1.0, "cross": 0.64}


def draw_mesh(draw, tris, cx, cy, px, colour, angle=0.0):
    c, s = math.cos(angle), math.sin(angle)
    for tri in tris:
        draw.polygon([(cx + px * (c * x - s * y), cy - px * (s * x + c * y)) for x, y in tri], fill=colour)


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    meshes = test_assets.read_glb_meshes(argv[1])
    big, cell = 360, 400
    img = Image.new("RGB", (cell * len(meshes), cell + 160), (204, 204, 224))
    draw = ImageDraw.Draw(img)
    for k, name in enumerate(["rocket", "triangle", "trap", "cross"]):
        tris = meshes[name].triangles()
        cx, cy = k * cell + cell / 2, cell / 2
        draw_mesh(draw, tris, cx, cy, big, COLOURS[name])
        draw.text((k * cell + 8, 8), name, fill=(0, 0, 0))
        # In-game size at 1280 x 720 (36 world units across): about 35.6 pixels per unit.
        angle = math.pi if name == "triangle" else (math.pi / 4 if name == "cross" else 0.0)
        if name == "cross":
            draw.ellipse([cx - 0.4 * 35.6, cell + 80 - 0.4 * 35.6, cx + 0.4 * 35.6, cell + 80 + 0.4 * 35.6],
                         fill=(232, 231, 156))
        draw_mesh(draw, tris, cx, cell + 80, 35.6 * SCALES[name], COLOURS[name], angle)
    cx, cy = cell / 2, cell / 2

    def pt(x, y):
        return (cx + big * x, cy - big * y)

    red = (230, 30, 30)
    hull = test_assets.ROCKET_HULL
    draw.line([pt(*p) for p in hull + hull[:1]], fill=red, width=1)
    for s in (-1, 1):
        ax, ay = s * 0.303883, -0.2832
        draw.ellipse([pt(ax - 0.13, ay + 0.13), pt(ax + 0.13, ay - 0.13)], outline=red)
        for d in [(0, -1), (0.38268, -0.92388), (0.70711, -0.70711), (0.92388, -0.38268), (1, 0)]:
            dx, dy = -s * d[0], d[1]
            draw.line([pt(ax - 0.26 * dx, ay - 0.26 * dy), pt(ax + 0.16 * dx, ay + 0.16 * dy)], fill=red)
        fx, fy = pt(s * 0.264833, -0.489701)
        draw.ellipse([fx - 3, fy - 3, fx + 3, fy + 3], fill=(255, 200, 0))
    draw.ellipse([pt(-0.329, -0.05 + 0.329), pt(0.329, -0.05 - 0.329)], outline=(255, 120, 120))
    img.save(argv[2])


if __name__ == "__main__":
    main(sys.argv)
