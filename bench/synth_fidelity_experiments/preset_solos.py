#!/usr/bin/python3
"""Writes one MIDI file per General MIDI program: the program alone, one
note at a time over a run of keys, each held HELD seconds with a second of
silence after it, so that bench/synth_fidelity compares the preset's own
notes (attack, hold, decay, release, the cutoff's sweep) window by window:

    bench/synth_fidelity BUILD --only real $(preset_solos.py DIR 119 50 127)

Prints the paths written, one a line.

usage: preset_solos.py DIR [--held SECONDS] [--keys FIRST:LAST:STEP] [--velocity V] PROGRAM...
"""
import argparse
import os
import struct

TICKS = 480  # a quarter note; at the default tempo a second is 960 ticks


def number(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def solo(program, keys, held, velocity):
    track = number(0) + bytes([0xC0, program])
    gap = 0
    for key in keys:
        track += number(gap) + bytes([0x90, key, velocity])
        track += number(int(held * 960)) + bytes([0x80, key, 0])
        gap = 960
    track += number(960) + bytes([0xFF, 0x2F, 0])
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, TICKS) + b'MTrk' + struct.pack('>I', len(track)) + track


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('dir')
    parser.add_argument('programs', nargs='+', type=int)
    parser.add_argument('--held', type=float, default=4.0)
    parser.add_argument('--keys', default='30:95:5')
    parser.add_argument('--velocity', type=int, default=100)
    args = parser.parse_args()
    first, last, step = (int(v) for v in args.keys.split(':'))
    keys = list(range(first, last + 1, step))
    os.makedirs(args.dir, exist_ok=True)
    for program in args.programs:
        if not 0 <= program <= 127:
            parser.error('program %d is not 0..127' % program)
        path = os.path.join(args.dir, 'program%03d.mid' % program)
        with open(path, 'wb') as f:
            f.write(solo(program, keys, args.held, max(1, min(127, args.velocity))))
        print(path)


if __name__ == '__main__':
    main()
