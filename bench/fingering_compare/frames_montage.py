#!/usr/bin/python3
"""Our drawing of the chord frames of 71c and 71d beside MuseScore 3's page 1.

Ours is the reviewed sheet tests/notation/fixtures/chord-frames-suite.png
(the frames of both files as the diagram drawing draws them: 71c's first
seven, then 71d's four); MuseScore 3 draws page 1 of each file
(`QT_QPA_PLATFORM=offscreen mscore3 -r 250 -o NAME.png FILE`). The montages
go to OUT/71c.png and OUT/71d.png (ours | MuseScore 3), cropped to the
music.

usage: bench/fingering_compare/frames_montage.py [-o OUT] [--mscore EXE]

It installs nothing: MuseScore 3 is the Debian package musescore3, Pillow is
python3-pil (run with /usr/bin/python3).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image, ImageDraw, ImageOps
except ImportError:
    sys.exit("frames_montage: needs Pillow (apt-get install python3-pil; run with /usr/bin/python3)")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SUITE = os.path.join(ROOT, "tests", "import", "fixtures", "musicxml-suite")
SHEET = os.path.join(ROOT, "tests", "notation", "fixtures", "chord-frames-suite.png")
FILES = {"71c": "71c-ChordsFrets.xml", "71d": "71d-ChordsFrets-Multistaff.xml"}


def cropped(image):
    grey = image.convert("L")
    box = ImageOps.invert(grey).getbbox()
    return grey.crop(box) if box else grey


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--out", default=os.path.join(ROOT, "build", "frames_montage"))
    parser.add_argument("--mscore", default=os.environ.get("MSCORE", "mscore3"))
    args = parser.parse_args()
    if not shutil.which(args.mscore):
        sys.exit(f"frames_montage: no {args.mscore} (apt-get install musescore3)")
    os.makedirs(args.out, exist_ok=True)
    ours = cropped(Image.open(SHEET).convert("RGBA").convert("RGB"))
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as work:
        for name, file in FILES.items():
            prefix = os.path.join(work, name)
            subprocess.run([args.mscore, "-r", "250", "-o", prefix + ".png", os.path.join(SUITE, file)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment, timeout=300)
            page = prefix + "-1.png" if os.path.exists(prefix + "-1.png") else prefix + ".png"
            image = Image.open(page).convert("RGBA")
            white = Image.new("RGBA", image.size, (255, 255, 255, 255))
            theirs = cropped(Image.alpha_composite(white, image))
            height = max(ours.height, theirs.height)
            sheet = Image.new("L", (ours.width + theirs.width + 30, height + 24), 255)
            draw = ImageDraw.Draw(sheet)
            sheet.paste(ours, (0, 24))
            sheet.paste(theirs, (ours.width + 30, 24))
            draw.text((4, 4), "ours (the frames of 71c and 71d)", fill=0)
            draw.text((ours.width + 34, 4), f"MuseScore 3, {file} page 1", fill=0)
            sheet.quantize(16).save(os.path.join(args.out, name + ".png"), optimize=True)
    print(f"montages in {args.out}")


if __name__ == "__main__":
    main()
