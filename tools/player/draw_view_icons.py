#!/usr/bin/env python3
"""Draws the score view's pictures into a resource source.

Usage: draw_view_icons.py OUTPUT.rsrc

Writes 'cicn' colour icons (the control bar's slots 800 to 849, the two
thumbs 301 and 302, the home link 1040, the version badge 600) and the
'ppat' pattern 300 that fills an empty page area, as resource source text
for cavelo-rescomp. Each icon is a few shapes on its own grid (24 x 24 for
the slots), drawn with 4 x 4 samples a pixel. A colour icon's mask is one
bit a pixel, so a pixel shows when the shapes cover a third of it, and its
colour is blended toward the bar's grey by the part left uncovered.
"""
import math
import sys
from pathlib import Path

SAMPLES = 4
BAR = (0xD8, 0xD8, 0xD8)

INK = (0x2B, 0x3A, 0x55)
GREEN = (0x1E, 0x8C, 0x3A)
RED = (0xC0, 0x39, 0x2B)
BLUE = (0x20, 0x60, 0xC0)
PAPER = (0xFF, 0xFF, 0xEE)
GOLD = (0xD0, 0x90, 0x10)
WHITE = (0xFF, 0xFF, 0xFF)


# ---- Shapes: each answers whether a point (in grid units) is inside ----

def seg_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def line(points, width):
    pairs = list(zip(points, points[1:]))
    return lambda x, y: any(seg_distance(x, y, a, b) <= width / 2 for a, b in pairs)


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def frame(left, top, right, bottom, width):
    return line([(left, top), (right, top), (right, bottom), (left, bottom), (left, top)], width)


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def ellipse(cx, cy, rx, ry, angle=0.0):
    c, s = math.cos(angle), math.sin(angle)
    def inside(x, y):
        u, v = (x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0
    return inside


def arc(cx, cy, r, start, end, width, steps=16):
    points = [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
               cy - r * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]
    return line(points, width)


def arrow(x0, y0, x1, y1, width, head):
    """A shaft from (x0, y0) to (x1, y1) with a filled head at its end."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    bx, by = x1 - ux * head, y1 - uy * head
    shaft = line([(x0, y0), (bx, by)], width)
    tip = polygon([(x1, y1), (bx - uy * head * 0.7, by + ux * head * 0.7), (bx + uy * head * 0.7, by - ux * head * 0.7)])
    return lambda x, y: shaft(x, y) or tip(x, y)


def page(left, top, right, bottom, fold=3.0):
    """A sheet with a folded corner: paper inside, ink outline."""
    outline = [(left, top), (right - fold, top), (right, top + fold), (right, bottom), (left, bottom), (left, top)]
    return [(PAPER, polygon(outline)), (INK, line(outline + [(right - fold, top)], 1.3)),
            (INK, line([(right - fold, top), (right - fold, top + fold), (right, top + fold)], 1.0))]


def note(cx, cy, colour):
    return [(colour, ellipse(cx, cy, 2.6, 1.9, math.radians(25))), (colour, line([(cx + 2.3, cy - 0.6), (cx + 2.3, cy - 10)], 1.3))]


def staff_lines(left, right, top, gap, colour, width=1.0):
    return [(colour, line([(left, top + i * gap), (right, top + i * gap)], width)) for i in range(5)]


# ---- The pictures: (grid size, [(colour, shape), ...]) painted in order ----

def slot_pictures():
    p = {}
    p[800] = [(BLUE, ring(12, 12, 9, 2.0)), (BLUE, disc(12, 7.5, 1.6)), (BLUE, line([(12, 11), (12, 17.5)], 2.6))]
    p[801] = [(GREEN, polygon([(7, 4), (20, 12), (7, 20)]))]
    p[802] = [(INK, polygon([(12, 6), (3, 12), (12, 18)])), (INK, polygon([(21, 6), (12, 12), (21, 18)]))]
    p[803] = [(INK, polygon([(3, 6), (12, 12), (3, 18)])), (INK, polygon([(12, 6), (21, 12), (12, 18)]))]
    p[804] = [(INK, rect(6, 5, 10, 19)), (INK, rect(14, 5, 18, 19))]
    p[805] = [(RED, rect(6, 6, 18, 18))]
    p[806] = [(INK, polygon([(3, 9), (7, 9), (12, 4.5), (12, 19.5), (7, 15), (3, 15)])),
              (INK, arc(12, 12, 4.5, -45, 45, 1.5)), (INK, arc(12, 12, 8, -50, 50, 1.5))]
    p[807] = [(INK, arc(12, 16, 9, 0, 180, 2.0)), (INK, line([(3, 16), (21, 16)], 1.5)),
              (RED, line([(12, 16), (17.5, 9)], 1.8)), (INK, disc(12, 16, 1.8))]
    p[808] = page(5, 3, 19, 21) + [(INK, line([(7.5, 11), (16.5, 11)], 1.0)), (BLUE, disc(10, 11, 1.6)),
                                    (INK, line([(7.5, 16), (16.5, 16)], 1.0)), (BLUE, disc(14.5, 16, 1.6))]
    p[809] = [(PAPER, rect(7, 3, 17, 10)), (INK, frame(7, 3, 17, 10, 1.2)), (INK, polygon([(3, 10), (21, 10), (21, 17), (3, 17)])),
              (PAPER, rect(7, 15, 17, 21)), (INK, frame(7, 15, 17, 21, 1.2)), (GREEN, disc(18.5, 12.5, 1.0))]
    p[810] = page(8, 3, 21, 21) + [(BLUE, arrow(13, 12, 2.5, 12, 2.2, 4.5))]
    p[811] = page(3, 3, 16, 21) + [(BLUE, arrow(11, 12, 21.5, 12, 2.2, 4.5))]
    p[812] = [(INK, ring(10, 10, 6, 2.2)), (INK, line([(14.5, 14.5), (20.5, 20.5)], 3.2))]
    p[813] = note(7, 17, INK) + [(BLUE, arrow(17.5, 4, 17.5, 20, 2.0, 4.5))]
    p[814] = note(7, 17, INK) + [(BLUE, arrow(17.5, 20, 17.5, 4, 2.0, 4.5))]
    p[815] = [(INK, line([(4, 14), (4, 20), (20, 20), (20, 14)], 2.0)), (GREEN, arrow(12, 3, 12, 16, 2.4, 5.5))]
    p[816] = [(BLUE, ring(12, 12, 9, 2.0)), (BLUE, arc(12, 9.5, 3.2, 180, -60, 2.0)),
              (BLUE, line([(13.6, 12.3), (12, 13.5), (12, 14.5)], 2.0)), (BLUE, disc(12, 17.5, 1.4))]
    p[817] = [(INK, ellipse(12, 8, 3.5, 5.5)), (INK, arc(12, 9, 6, 200, 340, 1.5)), (INK, line([(12, 15), (12, 20)], 1.5)),
              (INK, line([(8, 20.5), (16, 20.5)], 1.5)), (RED, disc(12, 6.5, 1.3))]
    p[818] = [(GREEN, line([(3, 6), (13, 6)], 2.4)), (INK, line([(13, 6), (21, 6)], 2.4)), (INK, line([(3, 12), (19, 12)], 2.4)),
              (INK, line([(3, 18), (16, 18)], 2.4))]
    p[819] = [(PAPER, rect(3, 6, 21, 18)), (INK, frame(3, 6, 21, 18, 1.4)), (INK, line([(3, 6), (12, 13), (21, 6)], 1.4))]
    p[820] = [(INK, disc(6, 12, 1.6)), (INK, disc(12, 12, 1.6)), (INK, disc(18, 12, 1.6))]
    p[821] = page(11, 2, 21, 16, 2.5) + page(7, 6, 17, 20, 2.5) + [(BLUE, arrow(10, 21, 1.5, 21, 1.8, 3.5))]
    p[822] = page(3, 2, 13, 16, 2.5) + page(7, 6, 17, 20, 2.5) + [(BLUE, arrow(14, 21, 22.5, 21, 1.8, 3.5))]
    p[823] = [(GOLD, polygon([(9, 3), (15, 3), (20, 21), (4, 21)])), (INK, line([(9, 3), (15, 3), (20, 21), (4, 21), (9, 3)], 1.2)),
              (INK, line([(12, 18), (16.5, 5.5)], 1.5)), (INK, disc(14.8, 10.5, 1.5))]
    p[824] = staff_lines(3, 21, 5, 3, INK) + [(GREEN, line([(9, 15), (12, 19.5), (20, 10)], 2.4))]
    p[825] = [(INK, line([(x, 3), (x, 21)], 1.2)) for x in (6, 12, 18)] + \
             [(BLUE, rect(3.5, 12, 8.5, 15)), (BLUE, rect(9.5, 6, 14.5, 9)), (BLUE, rect(15.5, 15, 20.5, 18))]
    p[826] = page(2, 4, 11.5, 20, 2.5) + page(12.5, 4, 22, 20, 2.5)
    p[827] = [(BLUE, arc(12, 12, 7.5, 120, -150, 2.2)), (BLUE, polygon([(1.5, 10.5), (8.5, 10.5), (5, 15.5)]))]
    p[828] = note(6, 17, INK) + [(BLUE, arrow(14.5, 14, 14.5, 3, 1.8, 4)), (BLUE, arrow(19.5, 10, 19.5, 21, 1.8, 4))]
    p[847] = [(WHITE, rect(2, 5, 22, 19)), (INK, frame(2, 5, 22, 19, 1.2))] + \
             [(INK, line([(x, 5), (x, 19)], 0.9)) for x in (6, 10, 14, 18)] + \
             [(INK, rect(x - 1.2, 5, x + 1.2, 13)) for x in (6, 10, 18)]
    p[848] = staff_lines(2, 22, 10, 2.5, INK, 0.8) + [(BLUE, line([(5, 3.5), (7, 2), (7, 8)], 1.6)),
                                                      (BLUE, line([(10, 3), (12.5, 2), (14, 3.5), (10, 8), (14.5, 8)], 1.6))]
    p[849] = staff_lines(5, 19, 6, 3, INK, 0.9) + [(BLUE, arrow(8, 21, 2, 21, 1.6, 3.2)), (BLUE, arrow(16, 21, 22, 21, 1.6, 3.2))]
    return {k: (24, v) for k, v in p.items()}


def mixer_pictures():
    """The mixer panel's icons on a 16 x 16 grid."""
    p = {}
    # The scroll arrows, shared with the view's scroll bars: left, right, up, down.
    p[3008] = [(INK, polygon([(3, 8), (12, 2), (12, 14)]))]
    p[3009] = [(INK, polygon([(13, 8), (4, 2), (4, 14)]))]
    p[3010] = [(INK, polygon([(8, 3), (14, 12), (2, 12)]))]
    p[3011] = [(INK, polygon([(2, 4), (14, 4), (8, 13)]))]
    # The reset button shows icons 3000 and 3004, the keyboard's octave-down
    # button and its greyed form, which the keyboard's pictures draw.
    # grouping: two bars apart (a row per staff) or held by a brace (grouped)
    p[705] = [(INK, rect(2, 3, 14, 6)), (INK, rect(2, 10, 14, 13))]
    p[704] = [(INK, rect(5, 3, 14, 6)), (INK, rect(5, 10, 14, 13)), (BLUE, line([(3, 2), (2, 8), (3, 14)], 1.6))]
    # the resize corner is the window's grow box (140, drawn with the window's icons)
    # mute: a speaker, sounding or crossed out
    speaker = [(INK, polygon([(2, 6), (5, 6), (9, 2.5), (9, 13.5), (5, 10), (2, 10)]))]
    p[335] = speaker + [(GREEN, arc(9, 8, 3.5, -50, 50, 1.4)), (GREEN, arc(9, 8, 6, -50, 50, 1.4))]
    p[337] = speaker + [(RED, line([(10.5, 5), (15, 11)], 1.8)), (RED, line([(15, 5), (10.5, 11)], 1.8))]
    return {k: (16, v) for k, v in p.items()}


PICTURES = {
    **slot_pictures(),
    **mixer_pictures(),
    # the position bar's thumb, 8 x 16
    301: (8, [(INK, polygon([(0.5, 0.5), (7.5, 0.5), (7.5, 11), (4, 15.5), (0.5, 11)])), (WHITE, line([(4, 3), (4, 10)], 1.0))]),
    # the pop-up slider's thumb, 8 x 8
    302: (8, [(INK, disc(4, 4, 3.8)), (WHITE, disc(3, 3, 1.2))]),
    # the status line's home link, 32 x 32 (drawn at 20 x 20)
    1040: (32, [(BLUE, polygon([(16, 4), (29, 16), (25, 16), (25, 28), (7, 28), (7, 16), (3, 16)])),
                (WHITE, rect(13, 19, 19, 28))]),
    # the version badge of newer files, 64 x 64
    600: (64, [(GOLD, disc(32, 32, 28)), (WHITE, ring(32, 32, 23, 2.5))] + [
        (INK, ellipse(27, 40, 6.5, 4.8, math.radians(25))), (INK, line([(33, 38.5), (33, 16), (41, 21)], 3.0))]),
}
# The heights of the non-square ones.
HEIGHTS = {301: 16}


def render(size, height, shapes):
    """Rows of (r, g, b, shown)."""
    rows = []
    for y in range(height):
        row = []
        for x in range(size):
            colours = []
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    gx, gy = x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES
                    hit = None
                    for colour, inside in shapes:
                        if inside(gx, gy):
                            hit = colour
                    colours.append(hit)
            covered = [c for c in colours if c is not None]
            cover = len(covered) / len(colours)
            if cover < 1 / 3:
                row.append((0, 0, 0, False))
                continue
            mean = [sum(c[i] for c in covered) / len(covered) for i in range(3)]
            # Eight steps of blending keep the palette small.
            step = round(cover * 8) / 8
            mixed = tuple(round(mean[i] * step + BAR[i] * (1 - step)) for i in range(3))
            row.append(mixed + (True,))
        rows.append(row)
    return rows


def be16(v):
    return bytes([(v >> 8) & 0xFF, v & 0xFF])


def be32(v):
    return be16(v >> 16) + be16(v & 0xFFFF)


def rect_bytes(top, left, bottom, right):
    return be16(top) + be16(left) + be16(bottom) + be16(right)


def colour_icon(size, height, rows):
    """The 'cicn' bytes: pixel map, mask and icon bit maps, mask, icon, colour table, 8-bit pixels."""
    palette = []
    index = {}
    for row in rows:
        for r, g, b, shown in row:
            if shown and (r, g, b) not in index:
                index[(r, g, b)] = len(palette)
                palette.append((r, g, b))
    if len(palette) > 256:
        raise ValueError('too many colours')
    if not palette:
        palette.append((0, 0, 0))
    pixel_row = (size + 1) // 2 * 2
    mask_row = ((size + 15) // 16) * 2
    out = bytearray()
    out += be32(0) + be16(0x8000 | pixel_row) + rect_bytes(0, 0, height, size)
    out += be16(0) + be16(0) + be32(0) + be32(72 << 16) + be32(72 << 16)
    out += be16(0) + be16(8) + be16(1) + be16(8) + be32(0) + be32(0) + be32(0)
    out += be32(0) + be16(mask_row) + rect_bytes(0, 0, height, size)
    out += be32(0) + be16(mask_row) + rect_bytes(0, 0, height, size)
    out += be32(0)
    mask = bytearray()
    for row in rows:
        bits = bytearray(mask_row)
        for x, (_, _, _, shown) in enumerate(row):
            if shown:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    out += mask  # the mask
    out += mask  # the one-bit icon: the same shape
    out += be32(0) + be16(0) + be16(len(palette) - 1)
    for i, (r, g, b) in enumerate(palette):
        out += be16(i) + be16(r * 257) + be16(g * 257) + be16(b * 257)
    for row in rows:
        line_bytes = bytearray(pixel_row)
        for x, (r, g, b, shown) in enumerate(row):
            line_bytes[x] = index[(r, g, b)] if shown else 0
        out += line_bytes
    return bytes(out)


def empty_area_pattern():
    """'ppat' 300: an 8 x 8 tile of soft grey diagonal stripes, 8 bits a pixel."""
    greys = [(0xB8, 0xB8, 0xB8), (0xC4, 0xC4, 0xC4)]
    w = h = 8
    row_bytes = 8
    table_offset = 28 + 50 + row_bytes * h
    out = bytearray()
    out += be16(1) + be32(28) + be32(78) + be32(0) + be16(0) + be32(0) + bytes([0xAA, 0x55] * 4)
    out += be32(0) + be16(0x8000 | row_bytes) + rect_bytes(0, 0, h, w)
    out += be16(0) + be16(0) + be32(0) + be32(72 << 16) + be32(72 << 16)
    out += be16(0) + be16(8) + be16(1) + be16(8) + be32(0) + be32(table_offset) + be32(0)
    for y in range(h):
        out += bytes(1 if (x + y) % 8 < 2 else 0 for x in range(w))
    out += be32(0) + be16(0) + be16(len(greys) - 1)
    for i, (r, g, b) in enumerate(greys):
        out += be16(i) + be16(r * 257) + be16(g * 257) + be16(b * 257)
    return bytes(out)


def hex_lines(data):
    text = data.hex().upper()
    return ['  hex "%s"' % text[i:i + 96] for i in range(0, len(text), 96)]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    lines = ['# Drawn by tools/player/draw_view_icons.py at build time; not edited by hand.']
    for icon_id, (size, shapes) in sorted(PICTURES.items()):
        height = HEIGHTS.get(icon_id, size)
        lines.append("resource 'cicn' %d {" % icon_id)
        lines += hex_lines(colour_icon(size, height, render(size, height, shapes)))
        lines.append('}')
    lines.append("resource 'ppat' 300 name \"Empty page area\" {")
    lines += hex_lines(empty_area_pattern())
    lines.append('}')
    out = Path(argv[1])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text('\n'.join(lines) + '\n', encoding='ascii')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
