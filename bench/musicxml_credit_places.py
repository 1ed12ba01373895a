#!/usr/bin/python3
"""Where our pages draw the credits of the MusicXML suite, against where the
files put them.

usage: bench/musicxml_credit_places.py [--build DIR] [--resolution DPI] [FILE.xml...]

For each "credit-words" on the first page of a file (the suite's files with
credits by default), the point the file gives (default-x, default-y in
tenths, scaled by the file's millimetres per tenths, measured down from the
top of the page) is compared with the ink cavelo-pages drew for that text:
horizontally its left edge, centre or right edge by "halign" (else
"justify"), vertically its top, middle or bottom by "valign" (baseline counts
as bottom). Across, the ink's left edge, middle or right edge is taken;
down, the ink's middle or bottom, or for "top" the top of the box
cavelo-pages --counts reports the text was drawn in ("text boxes"). A credit
that became the document's title or composer has only its block's top, so
its ink is taken for "top" too (a capital's ink top lies about a fifth of the
size below the line's top). Prints one line per credit with the distances in
millimetres and exits 1 when one is 1 mm or more away.

Needs python3-pil and python3-numpy (Debian; run with /usr/bin/python3).
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SUITE = os.path.join(ROOT, "tests", "import", "fixtures", "musicxml-suite")


def tool(build, name):
    for path in (os.path.join(build, "app", "Cavelo Player", name), os.path.join(build, "tools", name)):
        if os.path.exists(path):
            return path
    sys.exit("no %s under %s" % (name, build))


def credits_of(path):
    """The first page's credit-words: (text, x mm, y mm from the top, halign, valign)."""
    root = ET.parse(path).getroot()
    mm, tenths = 7.05556, 40.0
    scaling = root.find("defaults/scaling")
    if scaling is not None:
        mm, tenths = float(scaling.findtext("millimeters")), float(scaling.findtext("tenths"))
    scale = mm / tenths
    height = float(root.findtext("defaults/page-layout/page-height") or 1683.36) * scale
    found = []
    for credit in root.findall("credit"):
        words = [w for w in credit.findall("credit-words") if (w.text or "").strip()]
        if not words or int(credit.get("page", words[0].get("page", "1"))) != 1:
            continue
        first = words[0]
        justify = first.get("justify", "left")
        halign = first.get("halign", justify)
        if halign not in ("left", "center", "right"):
            halign = justify if justify in ("left", "center", "right") else "left"
        valign = first.get("valign", "top")
        text = "".join(w.text for w in words)
        x = float(first.get("default-x", 0)) * scale
        y = height - float(first.get("default-y", 0)) * scale
        found.append((text, x, y, halign, valign))
    return found


def ink_box(ink, left, top, right, bottom, px_per_mm):
    """The ink of the first lines inside the rectangle (a millimetre of room
    around it), in millimetres; None when there is none."""
    pad = int(px_per_mm)
    l0, t0 = max(left - pad, 0), max(top - pad, 0)
    region = ink[t0:min(bottom, ink.shape[0]), l0:min(right + pad, ink.shape[1])]
    rows = numpy.nonzero(region.any(axis=1))[0]
    if len(rows) == 0:
        return None
    # The text's own lines: ink rows up to the first gap taller than a line.
    cut = rows[0]
    for r in rows[1:]:
        if r - cut > 3 * px_per_mm:
            break
        cut = r
    cols = numpy.nonzero(region[rows[0]:cut + 1].any(axis=0))[0]
    return ((cols[0] + l0) / px_per_mm, (cols[-1] + 1 + l0) / px_per_mm,
            (rows[0] + t0) / px_per_mm, (cut + 1 + t0) / px_per_mm)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--resolution", type=int, default=300)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or [f for f in sorted(glob.glob(os.path.join(SUITE, "*.xml")))
                           if "<credit" in open(f, encoding="utf-8", errors="replace").read()]
    pages = tool(args.build, "cavelo-pages")
    px_per_mm = args.resolution / 25.4
    worst = 0.0
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            name = os.path.basename(path)
            out = os.path.join(work, "page")
            run = subprocess.run([pages, path, "-o", out + ".png", "--counts", "--resolution", str(args.resolution)],
                                 capture_output=True, text=True, check=True)
            counts = json.loads([l for l in run.stdout.splitlines() if l.startswith("{")][0])
            ink = numpy.asarray(Image.open(out + "-1.png").convert("L")) < 128
            boxes = counts.get("text boxes", [])
            for text, x, y, halign, valign in credits_of(path):
                box = next((b for b in boxes if b[0] == text), None)
                if box is None:
                    print("%-26s %-32s not drawn on page 1" % (name, text[:32]))
                    worst = max(worst, 99)
                    continue
                _, left, top, right, bottom = box
                # A growing page text's box reaches down the page and a header
                # block gives only its top: the ink below the top tells.
                reach = top + int(15 * px_per_mm)
                found = ink_box(ink, left, top, right, min(bottom, reach) if bottom > top + 1 else reach, px_per_mm)
                if found is None:
                    print("%-26s %-32s no ink in its box" % (name, text[:32]))
                    worst = max(worst, 99)
                    continue
                l_mm, r_mm, t_mm, b_mm = found
                if valign == "top":
                    t_mm = top / px_per_mm  # the line's top, where the box starts
                how = "box" if bottom > top + 1 else "ink"
                drawn_x = {"left": l_mm, "center": (l_mm + r_mm) / 2, "right": r_mm}[halign]
                drawn_y = {"top": t_mm, "middle": (t_mm + b_mm) / 2}.get(valign, b_mm)
                dx, dy = drawn_x - x, drawn_y - y
                worst = max(worst, abs(dx), abs(dy))
                print("%-26s %-32s %-6s %-8s %-3s dx %+5.2f mm  dy %+5.2f mm" % (name, text[:32], halign, valign, how,
                                                                                dx, dy))
    print("largest distance %.2f mm" % worst)
    return 1 if worst >= 1.0 else 0


if __name__ == "__main__":
    sys.exit(main())
