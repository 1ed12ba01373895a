#!/usr/bin/env python3
"""Synthesises the program's beep ('snd ' 128) and click ('snd ' 130) and
writes them as a resource source.

Usage: make_system_sounds.py OUTPUT.rsrc

Each is a classic sound resource of format 1: one sampled synthesizer, one
buffer command pointing at a standard sound header of 8-bit mono samples
(offset binary) at 22050 Hz.
"""

import math
import struct
import sys

RATE = 22050


def sound_resource(samples):
    body = struct.pack('>HH', 1, 1)            # format 1, one synthesizer
    body += struct.pack('>HI', 5, 0x80)        # the sampled synthesizer, mono
    body += struct.pack('>H', 1)               # one command
    body += struct.pack('>HHI', 0x8051, 0, 20)  # buffer command: the header at 20
    body += struct.pack('>IIIII', 0, len(samples), RATE << 16, 0, 0)
    body += struct.pack('>BB', 0, 60)           # standard encoding, base note
    return body + bytes(samples)


def to_bytes(values):
    return [max(0, min(255, int(round(128 + 127 * v)))) for v in values]


def beep():
    # 150 ms of two partials at 880 Hz, struck and dying away.
    n = RATE * 150 // 1000
    out = []
    for i in range(n):
        t = i / RATE
        envelope = min(1.0, i / 40.0) * math.exp(-t * 18.0)
        out.append(0.6 * envelope * (math.sin(2 * math.pi * 880 * t) + 0.3 * math.sin(2 * math.pi * 1760 * t)))
    return to_bytes(out)


def click():
    # 12 ms: a decaying burst at 2.5 kHz.
    n = RATE * 12 // 1000
    return to_bytes(0.8 * math.exp(-i / 40.0) * math.sin(2 * math.pi * 2500 * i / RATE) for i in range(n))


def hex_lines(data):
    text = data.hex().upper()
    return ['  hex "%s"' % text[i:i + 96] for i in range(0, len(text), 96)]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    lines = ['# Synthesised by tools/player/make_system_sounds.py at build time; not edited by hand.']
    for sound_id, name, samples in ((128, 'Beep', beep()), (130, 'Click', click())):
        lines.append("resource 'snd ' %d name \"%s\" {" % (sound_id, name))
        lines += hex_lines(sound_resource(samples))
        lines.append('}')
    with open(argv[1], 'w', encoding='ascii') as out:
        out.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
