#!/usr/bin/env python3
"""Draws the help pages' small pictures into GIF files.

Usage: draw_help_pictures.py FOLDER

Writes the pictures the help page builder names: previous.gif and next.gif
(the navigation arrows), open.gif and closed.gif (an entry with sub-entries,
open or closed), indent.gif, indentend.gif and indentplus.gif (the contents
tree's lines), littlenew.gif (a new entry) and littlenglish.gif (a page in
English only). Each is drawn from the character grid below; '.' is
transparent. The GIF writer is our own: a global palette of eight colours and
LZW codes that never grow past four bits (a clear code every five pixels), so
any decoder reads them.
"""
import struct
import sys
from pathlib import Path

PALETTE = [
    (0xFF, 0xFF, 0xFF),  # . transparent
    (0x00, 0x00, 0x00),  # k
    (0x55, 0x55, 0x55),  # d
    (0xAA, 0xAA, 0xAA),  # g
    (0x2A, 0x5D, 0xB0),  # b
    (0xC0, 0x20, 0x20),  # r
    (0xF0, 0xC0, 0x20),  # y
    (0xFF, 0xFF, 0xFE),  # w (white, not the transparent one)
]
KEYS = '.kdgbryw'

PICTURES = {
    'previous.gif': [
        '................',
        '................',
        '......bb........',
        '.....bbb........',
        '....bbbb........',
        '...bbbbbbbbbbb..',
        '..bbbbbbbbbbbb..',
        '.bbbbbbbbbbbbb..',
        '.bbbbbbbbbbbbb..',
        '..bbbbbbbbbbbb..',
        '...bbbbbbbbbbb..',
        '....bbbb........',
        '.....bbb........',
        '......bb........',
        '................',
        '................',
    ],
    'open.gif': [
        '................',
        '................',
        '................',
        '................',
        '..ddddddddddd...',
        '...ddddddddd....',
        '....ddddddd.....',
        '.....ddddd......',
        '......ddd.......',
        '.......d........',
        '................',
        '................',
        '................',
        '................',
        '................',
        '................',
    ],
    'closed.gif': [
        '................',
        '................',
        '....d...........',
        '....dd..........',
        '....ddd.........',
        '....dddd........',
        '....ddddd.......',
        '....dddddd......',
        '....ddddd.......',
        '....dddd........',
        '....ddd.........',
        '....dd..........',
        '....d...........',
        '................',
        '................',
        '................',
    ],
    'indent.gif': ['.' * 16] * 16,
    'indentend.gif': ['.......g........'] * 8 + ['.......ggggggggg'] + ['.' * 16] * 7,
    'indentplus.gif': ['.......g........'] * 8 + ['.......ggggggggg'] + ['.......g........'] * 7,
    'littlenew.gif': [
        '.....y.....',
        '.....y.....',
        '....yyy....',
        'yyyyyyyyyyy',
        '.yyyyyyyyy.',
        '..yyyyyyy..',
        '..yyyyyyy..',
        '.yyyy.yyyy.',
        '.yyy...yyy.',
        'yy.......yy',
        '...........',
    ],
    'littlenglish.gif': [
        'bbbbbbbbbbbbbbb',
        'bwwwwbwwbbbwwbb',
        'bwwbbbwwwbbwwbb',
        'bwwbbbwwwwbwwbb',
        'bwwwwbwwbwwwwbb',
        'bwwbbbwwbbwwwbb',
        'bwwbbbwwbbbwwbb',
        'bwwwwbwwbbbwwbb',
        'bbbbbbbbbbbbbbb',
    ],
}
# The next arrow is the previous one turned round.
PICTURES['next.gif'] = [row[::-1] for row in PICTURES['previous.gif']]


def lzw_codes(indices, min_size=3):
    """Literal codes, with a clear code before the decoder's table would
    widen them (2^min_size - 3 codes after each clear)."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    run = (1 << min_size) - 3
    codes = []
    for start in range(0, len(indices), run):
        codes.append(clear)
        codes.extend(indices[start:start + run])
    codes.append(end)
    return codes


def pack_codes(codes, width):
    data, acc, bits = bytearray(), 0, 0
    for code in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        data.append(acc & 0xFF)
    return bytes(data)


def gif(rows):
    height, width = len(rows), len(rows[0])
    if any(len(row) != width for row in rows):
        raise ValueError('ragged picture')
    indices = [KEYS.index(c) for row in rows for c in row]
    out = bytearray(b'GIF89a')
    out += struct.pack('<HHBBB', width, height, 0xF2, 0, 0)  # global table of 8 colours
    for colour in PALETTE:
        out += bytes(colour)
    out += b'\x21\xF9\x04\x01\x00\x00\x00\x00'  # index 0 transparent
    out += b'\x2C' + struct.pack('<HHHHB', 0, 0, width, height, 0)
    out.append(3)  # LZW minimum code size
    data = pack_codes(lzw_codes(indices), 4)
    for start in range(0, len(data), 255):
        block = data[start:start + 255]
        out.append(len(block))
        out += block
    out += b'\x00\x3B'
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: draw_help_pictures.py FOLDER')
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, rows in sorted(PICTURES.items()):
        (folder / name).write_bytes(gif(rows))


if __name__ == '__main__':
    main()
