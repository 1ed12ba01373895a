#!/usr/bin/env python3
"""Draws the tutorial bar's pictures into a resource source.

Usage: draw_tutorial_icons.py OUTPUT.rsrc

Writes the 32 x 32 'cicn' icons of the tutorial bar: 390 to 392 the
button's face by its state (disabled, enabled, active), and 400 to 407 the
signs drawn over it (first step, previous step, back to the beginning, run,
next step, the step's score, information, save). The welcome screen draws
391 and 402 together as the picture of the button that starts from the
beginning. The shapes and the colour icon encoding are those of
draw_view_icons.py.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import draw_view_icons as icons  # noqa: E402

# The band's pattern: the icons' edges blend into its grey.
BAND = (0xBE, 0xBE, 0xBE)

EDGE = (0x50, 0x58, 0x68)
FACES = {
    390: (0x9C, 0x9C, 0x9C),  # disabled: sunk, darker than the band
    391: (0xF4, 0xF4, 0xF0),  # enabled
    392: (0xA8, 0xD0, 0xFF),  # active: lit blue
}
HIGHLIGHT = (0xFF, 0xFF, 0xFF)
SUNK_EDGE = (0x80, 0x80, 0x80)
SHADE = (0x70, 0x70, 0x70)
INK = (0x20, 0x2C, 0x50)


def face(colour, lit):
    edge = EDGE if lit else SUNK_EDGE
    shapes = [(edge, icons.rect(1.5, 1.5, 30.5, 30.5)), (colour, icons.rect(2.8, 2.8, 29.2, 29.2))]
    if lit:
        shapes.append((HIGHLIGHT, icons.line([(3.5, 27.5), (3.5, 3.5), (27.5, 3.5)], 1.2)))
    else:
        shapes.append((SHADE, icons.line([(3.5, 27.5), (3.5, 3.5), (27.5, 3.5)], 1.2)))
    return shapes


def sign(kind):
    """The button's sign on the 32 x 32 grid, inside the face."""
    if kind == 'first':
        return [(INK, icons.rect(9, 10, 11.5, 22)), (INK, icons.polygon([(23, 10), (12.5, 16), (23, 22)]))]
    if kind == 'previous':
        return [(INK, icons.polygon([(20, 9.5), (10, 16), (20, 22.5)]))]
    if kind == 'rewind':
        # Back to the beginning, the welcome screen: a bar and a play sign.
        return [(INK, icons.rect(8.5, 9, 11, 23)), (icons.GREEN, icons.polygon([(13, 9), (24, 16), (13, 23)]))]
    if kind == 'run':
        return [(icons.GREEN, icons.polygon([(11, 8.5), (23.5, 16), (11, 23.5)]))]
    if kind == 'next':
        return [(INK, icons.polygon([(12, 9.5), (22, 16), (12, 22.5)]))]
    if kind == 'score':
        return icons.page(9, 7, 23, 25, 3.5) + [(INK, icons.line([(11.5, 13 + 2.2 * i), (20.5, 13 + 2.2 * i)], 0.8))
                                                 for i in range(5)]
    if kind == 'info':
        return [(icons.BLUE, icons.ring(16, 16, 9, 2.0)), (icons.BLUE, icons.disc(16, 11.5, 1.6)),
                (icons.BLUE, icons.line([(16, 15), (16, 21.5)], 2.6))]
    # save: a sheet with an arrow down into a tray
    return [(INK, icons.line([(8.5, 19), (8.5, 24), (23.5, 24), (23.5, 19)], 1.6)),
            (INK, icons.arrow(16, 7, 16, 21, 2.2, 5))]


ORDER = ['first', 'previous', 'rewind', 'run', 'next', 'score', 'info', 'save']


def tutorial_pictures():
    p = {}
    for icon_id, colour in FACES.items():
        p[icon_id] = face(colour, icon_id != 390)
    for i, kind in enumerate(ORDER):
        p[400 + i] = sign(kind)
    return p


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    icons.BAR = BAND
    lines = ['# Drawn by tools/player/draw_tutorial_icons.py at build time; not edited by hand.']
    for icon_id, shapes in sorted(tutorial_pictures().items()):
        lines.append("resource 'cicn' %d {" % icon_id)
        lines += icons.hex_lines(icons.colour_icon(32, 32, icons.render(32, 32, shapes)))
        lines.append('}')
    out = Path(argv[1])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text('\n'.join(lines) + '\n', encoding='ascii')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
