"""Builds the game's two fonts: the Latin and Cyrillic 400-normal subsets of the npm @fontsource
packages, merged into one TrueType file each, with the packages' OFL licence text beside them.

Usage: /usr/bin/python3 make_fonts.py PACKS_DIR ASSETS_DIR
PACKS_DIR holds the unpacked packages (PACKS_DIR/<package folder>/package/...), as `generate` leaves them.
"""

import os
import shutil
import sys
import tempfile

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

# (package folder, file prefix, output path under assets/, licence path under assets/)
FAMILIES = [
    ("rubik", "rubik", "fonts/rubik/static/Rubik-Regular.ttf", "fonts/rubik/OFL.txt"),
    ("victor-mono", "victor-mono", "fonts/Victor_Mono/static/VictorMono-Regular.ttf",
     "fonts/Victor_Mono/OFL.txt"),
]
SUBSETS = ["latin", "cyrillic"]  # the first one wins where both map a code point (space, punctuation)


def build_family(pack_dir, prefix, out_path, licence_path):
    files = os.path.join(pack_dir, "package", "files")
    with tempfile.TemporaryDirectory() as tmp:
        parts = []
        stamps = None
        for subset in SUBSETS:
            src = os.path.join(files, f"{prefix}-{subset}-400-normal.woff2")
            font = TTFont(src, recalcTimestamp=False)
            font.flavor = None
            if stamps is None:
                stamps = (font["head"].created, font["head"].modified)
            part = os.path.join(tmp, subset + ".ttf")
            font.save(part)
            parts.append(part)
        merged = Merger().merge(parts)
    # Keep the source's time stamps so that a rebuild gives the same bytes.
    merged["head"].created, merged["head"].modified = stamps
    merged.recalcTimestamp = False
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    merged.save(out_path)
    shutil.copyfile(os.path.join(pack_dir, "package", "LICENSE"), licence_path)
    cmap = TTFont(out_path).getBestCmap()
    print(f"{out_path}: {len(cmap)} code points")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    packs, assets = argv[1], argv[2]
    for folder, prefix, out, licence in FAMILIES:
        build_family(os.path.join(packs, folder), prefix, os.path.join(assets, out),
                     os.path.join(assets, licence))


if __name__ == "__main__":
    main(sys.argv)
