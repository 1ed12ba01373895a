#!/usr/bin/env python3
"""Draws the title-bar widget glyphs a hand-drawn theme shows under the mouse.

Usage: draw_widget_pictures.py OUTPUT_FOLDER

Each glyph is a few strokes on a 13 x 13 grid (the size of a title-bar
widget), drawn at twice that size with antialiased round-ended strokes on a
transparent ground and written as an 8-bit RGBA PNG. The native look draws
the picture into the widget's circle, over its fill.
"""
import struct
import sys
import zlib
from pathlib import Path

SCALE = 2
GRID = 13
SAMPLES = 4  # per pixel side

# name: (colour 0xRRGGBB, opacity 0..1, stroke width in grid units, strokes)
GLYPHS = {
    # a cross for the close box
    'MacWidgetClose.png': (0x4D0000, 0.85, 1.3, [((4.0, 4.0), (9.0, 9.0)), ((9.0, 4.0), (4.0, 9.0))]),
    # a bar for the collapse box
    'MacWidgetCollapse.png': (0x995700, 0.85, 1.3, [((3.5, 6.5), (9.5, 6.5))]),
    # a plus for the zoom box
    'MacWidgetZoomout.png': (0x006500, 0.85, 1.3, [((6.5, 3.5), (6.5, 9.5)), ((3.5, 6.5), (9.5, 6.5))]),
}


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def coverage(x, y, width, strokes):
    """The part of pixel (x, y) of the scaled image the strokes cover."""
    inside = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            gx = (x + (sx + 0.5) / SAMPLES) / SCALE
            gy = (y + (sy + 0.5) / SAMPLES) / SCALE
            if any(distance_to_segment(gx, gy, a, b) <= width / 2 for a, b in strokes):
                inside += 1
    return inside / (SAMPLES * SAMPLES)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    raw = b''.join(b'\x00' + bytes(row) for row in rows)
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def draw(colour, opacity, width, strokes):
    size = GRID * SCALE
    red, green, blue = colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            alpha = round(255 * opacity * coverage(x, y, width, strokes))
            row += [red, green, blue, alpha] if alpha else [0, 0, 0, 0]
        rows.append(row)
    return png(size, size, rows)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = Path(argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, glyph in GLYPHS.items():
        (folder / name).write_bytes(draw(*glyph))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
