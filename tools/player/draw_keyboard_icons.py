#!/usr/bin/env python3
"""Draws the keyboard panel's pictures into a resource source.

Usage: draw_keyboard_icons.py OUTPUT.rsrc

Writes the 'cicn' icons of the panel's header, on the panel's black:
3000 to 3003 the octave buttons (octave down, octave up, more octaves,
fewer octaves), 3004 to 3007 the same greyed (the button cannot be used)
and 3012 the 6 x 6 grip (3008 to 3011, the scroll arrows, are the view's);
and the text
'PICT' 3000 that draws an idle black key into its bounds. The shapes and
the colour icon encoding are those of draw_view_icons.py.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import draw_view_icons as icons  # noqa: E402

# The header's colour: the icons' edges blend into it.
PANEL = (0x00, 0x00, 0x00)

FACE = (0xE8, 0xE8, 0xE4)
EDGE = (0x90, 0x90, 0xA0)
MARK = (0x20, 0x2C, 0x44)
GREY_FACE = (0x50, 0x50, 0x50)
GREY_MARK = (0x88, 0x88, 0x88)
GRIP = (0xB0, 0xB0, 0xB0)


def glyph(kind, colour):
    """The button's sign on its 12 x 12 grid."""
    if kind == 'down':
        return [(colour, icons.polygon([(8.2, 2.8), (3.2, 6), (8.2, 9.2)]))]
    if kind == 'up':
        return [(colour, icons.polygon([(3.8, 2.8), (8.8, 6), (3.8, 9.2)]))]
    if kind == 'more':
        return [(colour, icons.rect(2.6, 5.1, 9.4, 6.9)), (colour, icons.rect(5.1, 2.6, 6.9, 9.4))]
    return [(colour, icons.rect(2.6, 5.1, 9.4, 6.9))]


def button(kind, face, mark):
    base = [(face, icons.rect(0.6, 0.6, 11.4, 11.4)), (EDGE, icons.frame(0.6, 0.6, 11.4, 11.4, 1.0))]
    return base + glyph(kind, mark)


def keyboard_pictures():
    order = ['down', 'up', 'more', 'fewer']
    p = {}
    for i, kind in enumerate(order):
        p[3000 + i] = (12, button(kind, FACE, MARK))
        p[3004 + i] = (12, button(kind, GREY_FACE, GREY_MARK))
    # The grip: three short diagonal ridges toward the top-left corner.
    p[3012] = (6, [(GRIP, icons.line([(0.5, d), (d, 0.5)], 0.9)) for d in (1.8, 3.6, 5.4)])
    return p


def black_key_picture():
    """A text picture in a 100 x 600 frame: the body, a lit face and a front lip."""
    def brush(grey):
        v = grey * 257
        return '  text "BRUSH 5 \\t%d %d %d 255 \\"\\" \\r\\n"' % (v, v, v)

    def paint(left, top, right, bottom):
        return '  text "RECT 5 \\tPAINT %d %d %d %d \\r\\n"' % (left, top, right, bottom)

    lines = ['  text "FPCTA\\n"', '  text "VERS 1 \\t\\"1.0.0\\" \\r\\n"', '  text "BBOX 4 \\t0 0 100 600 \\r\\n"',
             '  text "CLIP 5 \\t0 -32767 -32767 32767 32767 \\r\\n"']
    lines += [brush(0x18), paint(0, 0, 100, 600)]
    # The face grows lighter toward the front, in steps.
    for step, grey in enumerate((0x26, 0x2C, 0x32, 0x38, 0x3E)):
        lines += [brush(grey), paint(14, step * 104, 86, (step + 1) * 104)]
    lines += [brush(0x0C), paint(0, 540, 100, 600), brush(0x48), paint(14, 530, 86, 540)]
    lines.append('  text "END 0 \\t\\r\\n"')
    return lines


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    icons.BAR = PANEL
    lines = ['# Drawn by tools/player/draw_keyboard_icons.py at build time; not edited by hand.']
    for icon_id, (size, shapes) in sorted(keyboard_pictures().items()):
        lines.append("resource 'cicn' %d {" % icon_id)
        lines += icons.hex_lines(icons.colour_icon(size, size, icons.render(size, size, shapes)))
        lines.append('}')
    lines.append("resource 'PICT' 3000 name \"Black key\" {")
    lines += black_key_picture()
    lines.append('}')
    out = Path(argv[1])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text('\n'.join(lines) + '\n', encoding='ascii')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
