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

from fidelity_bench import fidelity


def solo(program, keys, held, velocity):
    """The MIDI bytes of the program's solo: each key held HELD seconds, a
    second of silence after each."""
    events, slot = [], held + 1.0
    for i, key in enumerate(keys):
        fidelity.note(events, i * slot, held, key, velocity, program=program if i == 0 else None)
    return fidelity.midi_file(events, len(keys) * slot)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('dir')
    parser.add_argument('programs', nargs='+', type=int)
    parser.add_argument('--held', type=float, default=4.0)
    parser.add_argument('--keys', default='30:95:5')
    parser.add_argument('--velocity', type=int, default=100)
    args = parser.parse_args()
    first, last, step = (int(v) for v in args.keys.split(':'))
    keys = list(range(first, last + 1, step)) if step > 0 else []
    if not keys or not all(0 <= k <= 127 for k in keys):
        parser.error('--keys %s gives no run of keys within 0..127' % args.keys)
    if args.held <= 0:
        parser.error('--held takes a length above 0')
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
