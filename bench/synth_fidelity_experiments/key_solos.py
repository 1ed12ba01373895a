#!/usr/bin/python3
"""Plays each key of one channel of a real MIDI file alone, as the file plays
it (the file's tempo, the channel's program and controllers, only that key's
notes), through cavelo-render and FluidSynth, and prints per key the median
centroid ratio of the 1 s windows both players sound, the median window level
against FluidSynth's after the channel's own overall gain, and the channel's
whole-mix centroid ratio when that key alone is FluidSynth's (scaled by the
overall gain): the windows a key's level or timbre costs the channel in
context, which one note of the key alone does not show.

    key_solos.py BUILD --render-arg=--dry music006.mid --channel 10

usage: key_solos.py BUILD [--render-arg ARG]... [--sf2 SF2] [--channel N] [--keys K,K...] [--keep DIR] FILE
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

from fidelity_bench import add_channel_arguments, experiment_parser, fidelity


def channel_rows(mid, channel, keys):
    """midicsv rows of the file with the other channels' events dropped and,
    when `keys` is given, the channel's notes of other keys too."""
    run = subprocess.run(['midicsv', mid], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if run.returncode != 0:
        raise ValueError('%s: midicsv cannot read it' % mid)
    out = []
    for row in run.stdout.decode('latin-1').splitlines():
        f = [c.strip() for c in row.split(',')]
        if len(f) > 3 and f[2].endswith('_c'):
            try:
                if int(f[3]) != channel:
                    continue
                if f[2] in ('Note_on_c', 'Note_off_c') and keys is not None and int(f[4]) not in keys:
                    continue
            except ValueError:
                continue
        out.append(row)
    return out


def write_mid(rows, path):
    csv = path + '.csv'
    with open(csv, 'w', encoding='latin-1') as f:
        f.write('\n'.join(rows) + '\n')
    subprocess.run(['csvmidi', csv, path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def played_keys(rows):
    counts = {}
    for row in rows:
        f = [c.strip() for c in row.split(',')]
        if len(f) > 5 and f[2] == 'Note_on_c' and f[5] != '0':
            counts[int(f[4])] = counts.get(int(f[4]), 0) + 1
    return counts


def centred(x):
    # FluidSynth's 16-bit output's DC offset would move quiet windows' centroids.
    return x - x.mean(axis=0)


def compare(ours, theirs, gain_db):
    n = min(len(ours), len(theirs))
    a, b = centred(ours[:n]) * 10 ** (-gain_db / 20), centred(theirs[:n])
    ca, cb = fidelity.centroids(a), fidelity.centroids(b)
    la, lb = fidelity.window_levels(a), fidelity.window_levels(b)
    both = [i for i, (x, y) in enumerate(zip(ca, cb)) if x and y]
    if not both:
        return None, None, 0
    return (float(np.median([ca[i] / cb[i] for i in both])), float(np.median([la[i] - lb[i] for i in both])), len(both))


def main():
    parser = experiment_parser(__doc__.split('\n\n')[0])
    add_channel_arguments(parser, 'the keys to solo (default every key the channel plays)')
    parser.add_argument('--keep', default='', help='a folder to keep the MIDI and WAV files in')
    parser.add_argument('file')
    args = parser.parse_args()
    tools = fidelity.Tools(args.build, args.sf2, args.render_arg)
    work = args.keep or tempfile.mkdtemp(prefix='key-solos-')
    os.makedirs(work, exist_ok=True)
    channel = args.channel - 1
    whole = channel_rows(args.file, channel, None)
    counts = played_keys(whole)
    keys = sorted(counts) if not args.keys else [int(k) for k in args.keys.split(',')]

    def both(rows, tag):
        mid = os.path.join(work, tag + '.mid')
        write_mid(rows, mid)
        wav_ours, wav_fluid = os.path.join(work, tag + '-ours.wav'), os.path.join(work, tag + '-fluid.wav')
        for result in (tools.ours(mid, wav_ours), tools.fluid(mid, wav_fluid)):
            if result['code'] != 0:
                raise RuntimeError('%s: a player failed: %s' % (tag, result['stderr'][-400:]))
        return fidelity.read_wav(wav_ours)[0], fidelity.read_wav(wav_fluid)[0]

    mix_ours, mix_fluid = both(whole, 'channel')
    gain = fidelity.rms_db(centred(mix_ours).mean(axis=1)) - fidelity.rms_db(centred(mix_fluid).mean(axis=1))
    cent, level, windows = compare(mix_ours, mix_fluid, gain)
    print('%s channel %d: %d windows, centroid ratio %.2f, channel gain %+.1f dB' %
          (os.path.basename(args.file), args.channel, windows, cent or 0, gain))
    print('  key  notes  windows  cent  level dB  mix cent with the key as FluidSynth plays it')
    n = min(len(mix_ours), len(mix_fluid))
    for key in keys:
        ours, fluid = both(channel_rows(args.file, channel, {key}), 'key%d' % key)
        c, l, w = compare(ours, fluid, gain)
        m = min(n, len(ours), len(fluid))
        swapped = mix_ours[:m] - ours[:m] + fluid[:m] * 10 ** (gain / 20)
        s, _, _ = compare(swapped, mix_fluid[:m], gain)
        print('  %3d  %5d  %7d  %s  %s  %s' % (key, counts.get(key, 0), w, '%4.2f' % c if c else ' -- ',
                                               '%+8.1f' % l if l is not None else '      --', '%.2f' % s if s else '--'))
    if not args.keep:
        print('(files in %s)' % work, file=sys.stderr)


if __name__ == '__main__':
    main()
