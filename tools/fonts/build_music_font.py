#!/usr/bin/python3
"""Builds the music font "Sbrevina.ttf" from the glyph map (data/fonts/sbrevina-glyphs.tsv).

The outlines come from LilyPond's Emmentaler (Debian's lilypond-fonts) and
Liberation Serif (fonts-liberation2), both under the SIL Open Font Licence,
and from a few shapes drawn here. The font's em is 12 staff spaces (a staff of
size S points has lines S/12 points apart), 250 units a space.

    build_music_font.py MAP OUTPUT.ttf [--emmentaler FILE] [--serif-folder DIR]
"""
import argparse
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

SPACE = 250            # font units per staff space
UPM = 12 * SPACE       # the em: 12 staff spaces
EMMENTALER_SPACES = 4  # Emmentaler 20: one em is the staff's four spaces

DEFAULT_EMMENTALER = "/usr/share/lilypond/2.24.1/fonts/otf/emmentaler-20.otf"
DEFAULT_SERIF = "/usr/share/fonts/truetype/liberation2"


class MapError(Exception):
    pass


def parse_map(path):
    entries = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip() if line.lstrip().startswith("#") else line.strip()
            if not text:
                continue
            fields = text.split(None, 7)
            if len(fields) < 7:
                raise MapError(f"{path}:{number}: expected at least 7 fields")
            code = int(fields[0], 0)
            if not 0x20 <= code <= 0xFF:
                raise MapError(f"{path}:{number}: code {code} outside 0x20..0xFF")
            if code in seen:
                raise MapError(f"{path}:{number}: code 0x{code:02X} given twice")
            seen.add(code)
            align = fields[2]
            if align not in ("L", "O", "F"):
                raise MapError(f"{path}:{number}: align must be L, O or F")
            entries.append({
                "code": code,
                "sources": fields[1].split("+"),
                "align": align,
                "dx": float(fields[3]),
                "dy": float(fields[4]),
                "advance": None if fields[5] == "-" else float(fields[5]),
                "em": None if fields[6] == "-" else float(fields[6]),
                "what": fields[7] if len(fields) > 7 else "",
            })
    return entries


# ---- drawn shapes (staff-space coordinates, y up) ---------------------------

def stroke_outline(points, widths):
    """A closed outline around a polyline whose width varies point by point."""
    left, right = [], []
    n = len(points)
    for i, (x, y) in enumerate(points):
        a = points[max(i - 1, 0)]
        b = points[min(i + 1, n - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length, dx / length
        h = widths[i] / 2
        left.append((x + nx * h, y + ny * h))
        right.append((x - nx * h, y - ny * h))
    return [left + right[::-1]]


def circle(cx, cy, r, steps=24):
    return [(cx + r * math.cos(2 * math.pi * k / steps), cy + r * math.sin(2 * math.pi * k / steps))
            for k in range(steps)]


def curve(p0, p1, p2, steps=16):
    out = []
    for k in range(steps + 1):
        t = k / steps
        out.append(((1 - t) ** 2 * p0[0] + 2 * t * (1 - t) * p1[0] + t * t * p2[0],
                    (1 - t) ** 2 * p0[1] + 2 * t * (1 - t) * p1[1] + t * t * p2[1]))
    return out


def arrow_head(tip, direction, size):
    dx, dy = direction
    length = math.hypot(dx, dy) or 1.0
    dx, dy = dx / length, dy / length
    bx, by = tip[0] - dx * size, tip[1] - dy * size
    return [tip, (bx - dy * size * 0.5, by + dx * size * 0.5), (bx + dy * size * 0.5, by - dx * size * 0.5)]


def drawn_shape(name):
    """Contours (lists of points) of a shape that the free fonts lack."""
    if name == "space":
        return []
    if name == "percent":
        slash = [(0.2, -1.0), (0.75, -1.0), (2.2, 1.0), (1.65, 1.0)]
        return [slash, circle(0.55, 0.55, 0.28), circle(1.85, -0.55, 0.28)]
    if name == "scoop":      # rises into the note from below left
        line = curve((0.0, -1.2), (0.8, -1.1), (1.4, 0.0))
        return stroke_outline(line, [0.08 + 0.14 * k / 16 for k in range(17)])
    if name == "fall":       # falls away below right of the start
        line = curve((0.0, 0.0), (0.8, -0.1), (1.4, -1.2))
        return stroke_outline(line, [0.22 - 0.14 * k / 16 for k in range(17)])
    if name == "plop":       # drops into the note from above
        line = curve((0.0, 1.2), (0.6, 1.1), (1.4, 0.0))
        return stroke_outline(line, [0.08 + 0.14 * k / 16 for k in range(17)])
    if name == "doit":
        line = [(0.0, -0.6), (1.4, 0.4)]
        return stroke_outline(line, [0.16, 0.16])
    if name == "slidedown":
        line = [(0.0, 0.4), (1.4, -0.6)]
        return stroke_outline(line, [0.16, 0.16])
    if name == "shake":
        line = [(0.0, 0.0), (0.3, 0.35), (0.6, -0.35), (0.9, 0.35), (1.2, -0.35), (1.5, 0.0)]
        return stroke_outline(line, [0.14] * len(line))
    if name.startswith("stem"):
        # A metronome note's stem up from the head's right side, with 0 to 5
        # flags hanging from its end (the head comes before it in the map).
        flags = int(name[4:] or 0)
        top = 3.4 if flags < 3 else 3.4 + 0.7 * (flags - 2)
        shapes = [[(-0.13, 0.2), (0.0, 0.2), (0.0, top), (-0.13, top)]]
        for k in range(flags):
            y = top - 0.7 * k
            line = curve((-0.05, y), (0.35, y - 0.55), (0.95, y - 1.5))
            shapes += stroke_outline(line, [0.30 - 0.22 * j / 16 for j in range(17)])
        return shapes
    if name in ("bend", "bendrelease", "prebend"):
        if name == "bend":
            line = curve((0.0, 0.0), (1.2, 0.0), (1.3, 2.2))
            head = arrow_head(line[-1], (line[-1][0] - line[-3][0], line[-1][1] - line[-3][1]), 0.5)
        elif name == "prebend":
            line = [(0.4, 0.0), (0.4, 2.2)]
            head = arrow_head(line[-1], (0.0, 1.0), 0.5)
        else:
            line = curve((0.0, 0.0), (0.9, 2.6), (1.8, 0.0))
            head = arrow_head(line[-1], (line[-1][0] - line[-3][0], line[-1][1] - line[-3][1]), 0.5)
        return stroke_outline(line, [0.12] * len(line)) + [head]
    raise MapError(f"no drawn shape named {name}")


def signed_area(points):
    return sum(points[i][0] * points[(i + 1) % len(points)][1] - points[(i + 1) % len(points)][0] * points[i][1]
               for i in range(len(points))) / 2


# ---- assembling ------------------------------------------------------------

class Sources:
    def __init__(self, emmentaler, serif_folder):
        self.emm = TTFont(emmentaler)
        self.emm_glyphs = self.emm.getGlyphSet()
        self.serif = {
            "bi": TTFont(f"{serif_folder}/LiberationSerif-BoldItalic.ttf"),
            "it": TTFont(f"{serif_folder}/LiberationSerif-Italic.ttf"),
        }

    def glyph(self, source):
        """(glyph set, glyph name, units per em, advance) of a source reference."""
        kind, _, name = source.partition(":")
        if kind == "emm":
            if name not in self.emm_glyphs:
                raise MapError(f"Emmentaler has no glyph {name}")
            return self.emm_glyphs, name, self.emm["head"].unitsPerEm, self.emm_glyphs[name].width
        if kind in self.serif:
            font = self.serif[kind]
            cmap = font.getBestCmap()
            if len(name) != 1 or ord(name) not in cmap:
                raise MapError(f"{kind} has no character {name!r}")
            glyphs = font.getGlyphSet()
            gname = cmap[ord(name)]
            return glyphs, gname, font["head"].unitsPerEm, glyphs[gname].width
        raise MapError(f"unknown source {source}")


def build_glyph(entry, sources):
    """A TrueType glyph and its advance for one map entry."""
    recording = RecordingPen()
    x = 0.0
    cubic = False
    for source in entry["sources"]:
        kind = source.partition(":")[0]
        if kind == "draw":
            for contour in drawn_shape(source.partition(":")[2]):
                if signed_area(contour) > 0:  # TrueType outer contours run clockwise
                    contour = contour[::-1]
                recording.moveTo(((contour[0][0] + x) * SPACE, contour[0][1] * SPACE))
                for px, py in contour[1:]:
                    recording.lineTo(((px + x) * SPACE, py * SPACE))
                recording.closePath()
            continue
        glyphs, name, upm, advance = sources.glyph(source)
        em = entry["em"] if entry["em"] is not None else (EMMENTALER_SPACES if kind == "emm" else 2.2)
        scale = em * SPACE / upm
        flip = -1.0 if entry["align"] == "F" else 1.0
        pen = TransformPen(recording, (scale, 0, 0, scale * flip, x * SPACE, 0))
        if kind == "emm":
            cubic = True
        glyphs[name].draw(ReverseContourPen(pen) if flip < 0 else pen)
        x += advance * scale / SPACE

    bounds_pen = BoundsPen(None)
    recording.replay(bounds_pen)
    bounds = bounds_pen.bounds or (0, 0, 0, 0)
    shift_x = -bounds[0] if entry["align"] in ("L", "F") else 0.0
    shift_x += entry["dx"] * SPACE
    shift_y = entry["dy"] * SPACE
    if entry["advance"] is not None:
        advance = entry["advance"] * SPACE
    elif entry["align"] == "O" and entry["sources"][0].partition(":")[0] != "draw":
        advance = x * SPACE
    else:
        advance = (bounds[2] - bounds[0]) + 0.15 * SPACE

    tt_pen = TTGlyphPen(None)
    out = TransformPen(tt_pen, (1, 0, 0, 1, shift_x, shift_y))
    if cubic:
        # Emmentaler's outlines are cubic and counter-clockwise.
        recording.replay(Cu2QuPen(out, max_err=1.0, reverse_direction=True))
    else:
        recording.replay(out)
    return tt_pen.glyph(), int(round(advance))


def build_font(entries, sources, output):
    order = [".notdef"]
    glyphs = {}
    metrics = {}
    cmap = {}
    empty = TTGlyphPen(None)
    glyphs[".notdef"] = empty.glyph()
    metrics[".notdef"] = (SPACE * 2, 0)
    for entry in entries:
        name = f"c{entry['code']:02X}"
        glyph, advance = build_glyph(entry, sources)
        order.append(name)
        glyphs[name] = glyph
        metrics[name] = (advance, 0)
        cmap[entry["code"]] = name
        cmap[0xF000 + entry["code"]] = name

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    for name in order:
        glyf[name].recalcBounds(glyf)
        metrics[name] = (metrics[name][0], getattr(glyf[name], "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    ascent, descent = 6 * SPACE, 6 * SPACE
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent)
    fb.setupNameTable({
        "familyName": "Sbrevina",
        "styleName": "Regular",
        "uniqueFontIdentifier": "Sbrevina Regular 1.000",
        "fullName": "Sbrevina",
        "psName": "Sbrevina-Regular",
        "version": "Version 1.000",
        "copyright": "Outlines from Emmentaler (c) 1996-2017 the LilyPond authors and from "
                     "Liberation Serif (c) 2012 Red Hat, Inc.; drawn shapes (c) the Cavelo Player authors",
        "licenseDescription": "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        "licenseInfoURL": "https://openfontlicense.org",
    })
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
                usWinAscent=ascent, usWinDescent=descent, fsType=0,
                ulCodePageRange1=(1 << 31))  # a symbol character set
    fb.setupPost()
    fb.setupHead(unitsPerEm=UPM)
    fb.save(output)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("map")
    parser.add_argument("output")
    parser.add_argument("--emmentaler", default=DEFAULT_EMMENTALER)
    parser.add_argument("--serif-folder", default=DEFAULT_SERIF)
    args = parser.parse_args(argv)
    try:
        entries = parse_map(args.map)
        build_font(entries, Sources(args.emmentaler, args.serif_folder), args.output)
    except (MapError, OSError, ValueError) as error:
        print(f"build_music_font: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
