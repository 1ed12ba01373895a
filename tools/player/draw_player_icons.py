#!/usr/bin/env python3
"""Draws the player window's icons and writes them as colour icon ('cicn')
resources in resource source form, for the resource compiler to take after
"Cavelo Player.rsrc".

Usage: draw_player_icons.py OUTPUT.rsrc

Each icon is a few flat shapes (rectangles, polygons, discs, strokes) on a
square grid, sampled 4 x 4 per pixel: a pixel takes the colour of the shape
that covers most of it, and shows (mask bit set) when shapes cover at least
half of it. The resource is an 8-bit pixel map with its own colour table, a
one-bit mask and no one-bit icon.
"""
import math
import sys

SAMPLES = 4

# Colours of the set.
INK = 0x1F2A1F
GREEN = 0x2E9E44
DARK_GREEN = 0x0A2E02
BLUE = 0x2F6FD0
RED = 0xC8322C
PAPER = 0xFAFAF2
FOLDER = 0xE8B440
FOLDER_EDGE = 0x9A6A12
GREY = 0x808890
LIGHT_GREY = 0xC8CCD0
YELLOW = 0xF2C12E
WHITE = 0xFFFFFF
# Strokes of the buttons, which lie on the player's dark green.
LIGHT = 0xF0F2EA


def rect(colour, l, t, r, b):
    return ('rect', colour, (l, t, r, b))


def poly(colour, *points):
    return ('poly', colour, points)


def disc(colour, cx, cy, radius):
    return ('disc', colour, (cx, cy, radius))


def ring(colour, cx, cy, radius, width, start=0.0, end=360.0):
    return ('ring', colour, (cx, cy, radius, width, start, end))


def stroke(colour, width, *points):
    return ('stroke', colour, (width, points))


def inside_poly(x, y, points):
    result = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def covers(shape, x, y):
    kind, _, data = shape
    if kind == 'rect':
        l, t, r, b = data
        return l <= x < r and t <= y < b
    if kind == 'poly':
        return inside_poly(x, y, data)
    if kind == 'disc':
        cx, cy, radius = data
        return math.hypot(x - cx, y - cy) <= radius
    if kind == 'ring':
        cx, cy, radius, width, start, end = data
        if abs(math.hypot(x - cx, y - cy) - radius) > width / 2:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        return start <= angle <= end if start <= end else angle >= start or angle <= end
    if kind == 'stroke':
        width, points = data
        return any(segment_distance(x, y, points[i], points[i + 1]) <= width / 2 for i in range(len(points) - 1))
    raise ValueError(kind)


def render(size, shapes):
    """Rows of (colour or None) for each pixel."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            votes = {}
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    top = None
                    for shape in shapes:
                        if covers(shape, x, y):
                            top = shape[1]
                    if top is not None:
                        covered += 1
                        votes[top] = votes.get(top, 0) + 1
            if covered * 2 >= SAMPLES * SAMPLES:
                row.append(max(votes.items(), key=lambda kv: (kv[1], kv[0]))[0])
            else:
                row.append(None)
        rows.append(row)
    return rows


def u16(v):
    return '%04x' % (v & 0xFFFF)


def u32(v):
    return '%08x' % (v & 0xFFFFFFFF)


def colour_icon_hex(size, rows):
    colours = sorted({c for row in rows for c in row if c is not None})
    if not colours:
        colours = [0]
    index = {c: i for i, c in enumerate(colours)}
    pixel_row_bytes = (size + 1) // 2 * 2
    mask_row_bytes = (size + 15) // 16 * 2
    bounds = u16(0) + u16(0) + u16(size) + u16(size)
    out = []
    # The pixel map: base, row bytes (pixel map flag), bounds, version, pack
    # type and size, resolutions, pixel type and size, components, plane
    # bytes, table, reserved.
    out += [u32(0), u16(0x8000 | pixel_row_bytes), bounds, u16(0), u16(0), u32(0), u32(0x00480000),
            u32(0x00480000), u16(0), u16(8), u16(1), u16(8), u32(0), u32(0), u32(0)]
    # The mask and the (empty) one-bit icon, then the icon data's base.
    out += [u32(0), u16(mask_row_bytes), bounds]
    out += [u32(0), u16(0), bounds]
    out += [u32(0)]
    mask = []
    for row in rows:
        bits = bytearray(mask_row_bytes)
        for x, c in enumerate(row):
            if c is not None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask.append(bits.hex())
    out += mask
    out += [u32(0), u16(0), u16(len(colours) - 1)]
    for i, c in enumerate(colours):
        r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
        out += [u16(i), u16(r * 257), u16(g * 257), u16(b * 257)]
    for row in rows:
        data = bytearray(pixel_row_bytes)
        for x, c in enumerate(row):
            data[x] = index[c] if c is not None else 0
        out.append(data.hex())
    return out


# ---- The pictograms (32 x 32 unless said) ----

def triangle_right(colour, l=9, t=6, r=25, b=26):
    return poly(colour, (l, t), (r, (t + b) / 2), (l, b))


def page(l=7, t=4, r=25, b=28, fold=6):
    return [poly(INK, (l - 1, t - 1), (r - fold + 1, t - 1), (r + 1, t + fold - 1), (r + 1, b + 1), (l - 1, b + 1)),
            poly(PAPER, (l, t), (r - fold, t), (r, t + fold), (r, b), (l, b)),
            poly(LIGHT_GREY, (r - fold, t), (r, t + fold), (r - fold, t + fold))]


def folder(l=3, t=8, r=29, b=27):
    return [rect(FOLDER_EDGE, l, t, l + 11, t + 4), rect(FOLDER_EDGE, l, t + 2, r, b),
            rect(FOLDER, l + 1, t + 4, r - 1, b - 1)]


def plus(colour, cx, cy, half, width):
    return [rect(colour, cx - half, cy - width / 2, cx + half, cy + width / 2),
            rect(colour, cx - width / 2, cy - half, cx + width / 2, cy + half)]


def disk():
    return [rect(BLUE, 5, 5, 27, 27), poly(BLUE, (5, 5), (27, 5), (27, 27), (5, 27)),
            rect(WHITE, 9, 5, 23, 13), rect(BLUE, 18, 6, 21, 12), rect(LIGHT_GREY, 9, 17, 23, 27)]


def loop_arrow(colour):
    return [ring(colour, 16, 16, 9, 3.5, 20, 320), poly(colour, (19.5, 11), (29.5, 11), (24.5, 18))]


ICONS = {}

ICONS[128] = ('play', 32, [triangle_right(GREEN)])
ICONS[129] = ('stop', 32, [rect(LIGHT, 8, 8, 24, 24)])
ICONS[130] = ('add files', 32, page() + plus(GREEN, 21, 22, 7, 4))
ICONS[131] = ('remove', 32, [rect(RED, 6, 14, 26, 19)])
ICONS[134] = ('help', 32, [disc(BLUE, 16, 16, 13), ring(WHITE, 16, 12, 4.5, 3, 300, 160),
                           stroke(WHITE, 3, (18.2, 15.9), (16, 18.5), (16, 20.5)), disc(WHITE, 16, 24.5, 2)])
ICONS[135] = ('new list', 32, page() + [rect(GREY, 10, 14, 22, 15.5), rect(GREY, 10, 18, 22, 19.5),
                                        rect(GREY, 10, 22, 18, 23.5)])
ICONS[136] = ('open list', 32, folder() + [poly(YELLOW, (9, 14), (31, 14), (27, 27), (4, 27))])
ICONS[137] = ('save list', 32, disk())
ICONS[154] = ('save list as', 32, disk() + [stroke(LIGHT, 4, (16, 28), (29, 15)), poly(LIGHT, (14, 30), (14.5, 26), (18, 29.5))])
ICONS[138] = ('audio settings', 32, [rect(LIGHT, 4, 12, 10, 20), poly(LIGHT, (9, 12), (17, 5), (17, 27), (9, 20)),
                                     ring(LIGHT, 17, 16, 6, 2.5, 300, 60), ring(LIGHT, 17, 16, 11, 2.5, 305, 55)])
ICONS[144] = ('add folder', 32, folder() + plus(GREEN, 21, 21, 6, 4))
# The play modes 0..5.
ICONS[147] = ('stop after the tune', 32, [triangle_right(GREEN, 5, 8, 19, 24), rect(LIGHT, 21, 8, 25, 24)])
ICONS[148] = ('repeat the tune', 32, loop_arrow(GREEN) + [rect(LIGHT, 15, 11, 18, 22), poly(LIGHT, (13, 13), (15, 11), (16, 14))])
ICONS[149] = ('next until the last', 32, [triangle_right(GREEN, 3, 8, 13, 24), triangle_right(GREEN, 13, 8, 23, 24),
                                          rect(LIGHT, 24, 8, 28, 24)])
ICONS[150] = ('next with wrap-around', 32, loop_arrow(GREEN))
ICONS[151] = ('random', 32, [stroke(BLUE, 3.5, (4, 9), (11, 9), (21, 23), (25, 23)), stroke(BLUE, 3.5, (4, 23), (11, 23), (21, 9), (25, 9)),
                             poly(BLUE, (24, 4), (31, 9), (24, 14)), poly(BLUE, (24, 18), (31, 23), (24, 28))])
ICONS[153] = ('select the next', 32, [rect(GREY, 5, 5, 27, 11), rect(BLUE, 5, 21, 27, 27),
                                      poly(GREEN, (11, 12), (21, 12), (16, 20))])
ICONS[158] = ('pause', 32, [rect(LIGHT, 9, 7, 14, 25), rect(LIGHT, 18, 7, 23, 25)])
ICONS[159] = ('pause while playing', 32, [rect(GREEN, 9, 7, 14, 25), rect(GREEN, 18, 7, 23, 25)])
ICONS[139] = ('grow box', 16, [stroke(GREY, 1.5, (4, 15), (15, 4)), stroke(GREY, 1.5, (8, 15), (15, 8)),
                               stroke(GREY, 1.5, (12, 15), (15, 12))])
ICONS[140] = ('grow box beside the score view', 16, [stroke(GREY, 1.5, (4, 15), (15, 4)), stroke(GREY, 1.5, (8, 15), (15, 8)),
                                                     stroke(GREY, 1.5, (12, 15), (15, 12))])
ICONS[141] = ('splitter', 8, [rect(GREY, 3, 0, 5, 8)])
ICONS[142] = ('score view shown', 32, [rect(LIGHT, 3, 7, 29, 25), rect(PAPER, 4, 8, 13, 24), rect(WHITE, 14, 8, 28, 24),
                                       poly(GREEN, (11, 12), (5, 16), (11, 20))])
ICONS[143] = ('score view hidden', 32, [rect(LIGHT, 3, 7, 29, 25), rect(PAPER, 4, 8, 28, 24),
                                        poly(GREEN, (21, 12), (27, 16), (21, 20))])
ICONS[85] = ('locked list', 20, [ring(LIGHT, 10, 8, 4.5, 2.5, 0, 180), rect(LIGHT, 4.25, 8, 6.75, 11), rect(LIGHT, 13.25, 8, 15.75, 11),
                                 rect(YELLOW, 3, 10, 17, 19), rect(INK, 9, 12, 11, 16)])
ICONS[117] = ('choose the columns', 12, [rect(WHITE, 1, 2, 11, 3.5), rect(WHITE, 1, 5.5, 11, 7), rect(WHITE, 1, 9, 11, 10.5)])
ICONS[350] = ('sorted descending', 8, [poly(WHITE, (0, 1), (8, 1), (4, 7))])
ICONS[351] = ('sorted ascending', 8, [poly(WHITE, (0, 7), (8, 7), (4, 1))])
ICONS[352] = ('marked', 16, [disc(RED, 8, 8, 5.5)])


def star(colour):
    points = []
    for k in range(10):
        radius = 7.5 if k % 2 == 0 else 3.2
        angle = math.radians(90 + 36 * k)
        points.append((8 + radius * math.cos(angle), 8.5 - radius * math.sin(angle)))
    return poly(colour, *points)


# The rating icons by style: 82 (none), then 74, 72, 71, 75, 73, 70.
for number, colour in ((82, YELLOW), (74, RED), (72, GREEN), (71, BLUE), (75, INK), (73, FOLDER_EDGE), (70, GREY)):
    ICONS[number] = ('rating', 16, [star(colour)])


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    lines = ["", "# ---- The player window's icons, drawn by tools/player/draw_player_icons.py ----"]
    for number in sorted(ICONS):
        name, size, shapes = ICONS[number]
        words = colour_icon_hex(size, render(size, shapes))
        lines.append("resource 'cicn' %d name \"%s\" {" % (number, name))
        for i in range(0, len(words), 8):
            lines.append('  hex "%s"' % ' '.join(words[i:i + 8]))
        lines.append('}')
    with open(sys.argv[1], 'w', encoding='ascii') as f:
        f.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
