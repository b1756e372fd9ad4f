"""Draws the game's images (Pillow, fixed random seeds):
- background.png: 500 x 500, tiles seamlessly; the level shows it at 10.5 world units per tile, so its
  faint grid of 50-pixel cells is 1.05 units;
- platform.png: 512 x 512 riveted steel plates, tiles seamlessly (platforms repeat it every 1/0.105 units);
- disk.png: 32 x 32 soft white disc (particle sprites are drawn at 1/32 scale: one world unit wide);
- block.png: 32 x 32 white square with a clear one-pixel rim (the dust particles);
- menu-logo.png: 1075 x 400 (2.688 : 1, shown at 300 x 111.6 UI points): the title "Kestrava" in Rubik
  with the game's rocket.

Usage: /usr/bin/python3 make_images.py ASSETS_DIR   (reads ASSETS_DIR/fonts for the logo's font)
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

import make_models


def periodic_noise(size, cells, seed):
    """Smooth value noise in [0, 255] of `size` pixels that repeats with period `size` in x and y;
    `cells` must divide `size`."""
    rng = random.Random(seed)
    small = Image.new("L", (cells, cells))
    small.putdata([rng.randrange(256) for _ in range(cells * cells)])
    tiled = Image.new("L", (3 * cells, 3 * cells))
    for i in range(3):
        for j in range(3):
            tiled.paste(small, (i * cells, j * cells))
    # Resampling the 3 x 3 tiling and keeping the middle gives exact wrap-around continuity.
    big = tiled.resize((3 * size, 3 * size), Image.BICUBIC)
    return big.crop((size, size, 2 * size, 2 * size))


def mix_noise(size, layers):
    """Sum of periodic noise layers [(cells, weight, seed)] as a float list, roughly in [-1, 1]."""
    total = [0.0] * (size * size)
    for cells, weight, seed in layers:
        for k, v in enumerate(periodic_noise(size, cells, seed).getdata()):
            total[k] += weight * (v / 127.5 - 1.0)
    return total


def clamp8(v):
    return max(0, min(255, int(round(v))))


def line_profile(d, half_width):
    """Coverage of a soft line at distance d (pixels) from its centre."""
    return max(0.0, min(1.0, half_width + 0.5 - abs(d)))


def periodic_distance(x, spacing, offset):
    r = (x - offset) % spacing
    return min(r, spacing - r)


def background():
    size = 500
    noise = mix_noise(size, [(5, 0.7, 11), (10, 0.3, 12)])
    base = (206, 208, 228)
    px = []
    for y in range(size):
        for x in range(size):
            n = noise[y * size + x]
            shade = 5.0 * n
            # Grid lines sit between the image edges (cell centres on the edges), so the seam is smooth.
            minor = max(line_profile(periodic_distance(x + 0.5, 50, 25), 0.5),
                        line_profile(periodic_distance(y + 0.5, 50, 25), 0.5))
            major = max(line_profile(periodic_distance(x + 0.5, 250, 125), 1.0),
                        line_profile(periodic_distance(y + 0.5, 250, 125), 1.0))
            shade -= 9.0 * minor + 9.0 * major
            px.append((clamp8(base[0] + shade), clamp8(base[1] + shade), clamp8(base[2] + shade * 0.8)))
    img = Image.new("RGB", (size, size))
    img.putdata(px)
    return img


def platform():
    size, plate = 512, 128
    rng = random.Random(21)
    tone = [[rng.uniform(-7.0, 7.0) for _ in range(size // plate)] for _ in range(size // plate)]
    grain = mix_noise(size, [(8, 0.6, 22), (32, 0.4, 23)])
    streaks = periodic_noise(size, 16, 24).resize((size, size))
    base = (120, 125, 138)
    px = []
    for y in range(size):
        for x in range(size):
            # Plates are offset by half a plate so that their seams stay away from the image edges.
            u, v = (x + plate // 2) % size, (y + plate // 2) % size
            shade = tone[v // plate][u // plate] + 6.0 * grain[y * size + x]
            shade += 4.0 * (streaks.getpixel((x, (y * 7) % size)) / 127.5 - 1.0)
            du, dv = u % plate, v % plate
            if min(du, dv) < 3:
                shade -= 48.0                      # the seam between plates
            elif min(du, dv) < 5:
                shade += 22.0                      # lit bevel below and right of a seam
            elif max(du, dv) > plate - 3:
                shade -= 14.0                      # shaded bevel before the next seam
            for cu in (12, plate - 12):           # rivets near the plate corners
                for cv in (12, plate - 12):
                    d = math.hypot(du - cu, dv - cv)
                    if d < 5.0:
                        shade += 26.0 - 9.0 * d if (du - cu) + (dv - cv) < 0 else -20.0 + 2.0 * d
                    elif d < 6.5:
                        shade -= 16.0
            px.append((clamp8(base[0] + shade), clamp8(base[1] + shade), clamp8(base[2] + shade)))
    img = Image.new("RGB", (size, size))
    img.putdata(px)
    # Few grey levels keep the file small; the grain still reads once the texture is scaled down.
    return img.quantize(colors=64, method=Image.MEDIANCUT, dither=Image.NONE)


def disk():
    size, r = 32, 15.5
    alpha = []
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / r
            t = max(0.0, min(1.0, (1.0 - d) / 0.5))          # opaque core, soft outer half
            alpha.append(clamp8(255 * t * t * (3 - 2 * t)))
    img = Image.new("RGBA", (size, size), (255, 255, 255, 0))
    img.putalpha(Image.frombytes("L", (size, size), bytes(alpha)))
    return img


def block():
    img = Image.new("RGBA", (32, 32), (255, 255, 255, 0))
    ImageDraw.Draw(img).rectangle([1, 1, 30, 30], fill=(255, 255, 255, 255))
    return img


def rocket_polygons(cx, cy, scale, angle_deg):
    m = make_models.rocket()
    c, s = math.cos(math.radians(angle_deg)), math.sin(math.radians(angle_deg))
    pts = [(cx + scale * (c * x - s * y), cy - scale * (s * x + c * y)) for x, y in m.points]
    return [[pts[i] for i in tri] for tri in m.triangles], (c, s)


def menu_logo(assets):
    w, h, ss = 1075, 400, 2          # drawn at twice the size and scaled down for smooth edges
    W, H = w * ss, h * ss
    title = "Kestrava"
    font_path = os.path.join(assets, "fonts/rubik/static/Rubik-Regular.ttf")
    size = 240
    while True:   # the largest size at which the title fits right of the rocket
        font = ImageFont.truetype(font_path, size * ss)
        box = ImageDraw.Draw(Image.new("L", (1, 1))).textbbox((0, 0), title, font=font, stroke_width=4 * ss)
        if box[2] - box[0] <= 770 * ss:
            break
        size -= 4
    navy, cream = (16, 22, 66, 255), (250, 244, 226, 255)

    text_mask = Image.new("L", (W, H), 0)
    td = ImageDraw.Draw(text_mask)
    tx = W - 28 * ss - (box[2] - box[0]) - box[0]
    ty = (H - (box[3] - box[1])) // 2 - box[1] + 12 * ss
    td.text((tx, ty), title, font=font, fill=255, stroke_width=4 * ss, stroke_fill=255)
    outline_mask = text_mask.filter(ImageFilter.MaxFilter(2 * 5 * ss + 1))
    halo_mask = outline_mask.filter(ImageFilter.MaxFilter(2 * 3 * ss + 1))

    # The rocket climbs at the left, leaning into the title, with its two flames below.
    rocket_mask = Image.new("L", (W, H), 0)
    rx, ry, rs = 135 * ss, 170 * ss, 175 * ss
    polys, (c, s) = rocket_polygons(rx, ry, rs, -16)
    rd = ImageDraw.Draw(rocket_mask)
    for poly in polys:
        rd.polygon(poly, fill=255)
    rocket_halo = rocket_mask.filter(ImageFilter.MaxFilter(2 * 4 * ss + 1))
    flames = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    fd = ImageDraw.Draw(flames)
    rng = random.Random(31)
    for fx in (-0.264833, 0.264833):
        for k in range(10):
            t = k / 9
            bx, by = fx, -0.50 - 0.75 * t
            px_ = rx + rs * (c * bx - s * by) + rng.uniform(-3, 3) * ss
            py_ = ry - rs * (s * bx + c * by)
            r = (17 - 11 * t) * ss
            col = (255, clamp8(236 - 120 * t), clamp8(90 - 80 * t), clamp8(255 * (1 - 0.75 * t)))
            fd.ellipse([px_ - r, py_ - r, px_ + r, py_ + r], fill=col)

    shadow_mask = ImageChops.lighter(halo_mask, rocket_halo).filter(ImageFilter.GaussianBlur(9 * ss))
    shadow_mask = ImageChops.offset(shadow_mask, 7 * ss, 9 * ss).point(lambda v: v * 45 // 100)

    img = Image.new("RGBA", (W, H), (navy[0], navy[1], navy[2], 0))
    img.putalpha(shadow_mask)
    img = Image.alpha_composite(img, solid(W, H, cream, halo_mask))
    img = Image.alpha_composite(img, solid(W, H, navy, outline_mask))
    gradient = Image.new("RGBA", (W, H))
    gd = ImageDraw.Draw(gradient)
    top, bottom = ty + box[1], ty + box[3]
    for y in range(H):
        t = max(0.0, min(1.0, (y - top) / max(1, bottom - top)))
        gd.line([(0, y), (W, y)], fill=(255, clamp8(222 - 110 * t), clamp8(70 - 40 * t), 255))
    gradient.putalpha(text_mask)
    img = Image.alpha_composite(img, gradient)
    img = Image.alpha_composite(img, flames)
    img = Image.alpha_composite(img, solid(W, H, cream, rocket_halo))
    img = Image.alpha_composite(img, solid(W, H, navy, rocket_mask))
    return img.resize((w, h), Image.LANCZOS)


def solid(w, h, colour, mask):
    layer = Image.new("RGBA", (w, h), colour)
    layer.putalpha(ImageChops.multiply(mask, Image.new("L", (w, h), colour[3])))
    return layer


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    assets = argv[1]
    outputs = [("background.png", background()), ("platform.png", platform()), ("disk.png", disk()),
               ("block.png", block()), ("menu-logo.png", menu_logo(assets))]
    for name, img in outputs:
        path = os.path.join(assets, name)
        img.save(path, optimize=True)
        print(f"{path}: {img.size[0]} x {img.size[1]}, {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main(sys.argv)
