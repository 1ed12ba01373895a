#!/usr/bin/python3
"""Scores a real MIDI file against FluidSynth as if one channel (or some of
its keys) played louder or softer: ours whole, plus our solo of that part
times (10^(dB/20) - 1), against FluidSynth's whole, as the bench counts the
1 s windows whose spectral centroid is within 20 %. Both players mix
linearly, so the sum is what the part at that level would make; it tells
how many windows a level the part is given (by a pan law, a volume curve,
a zone's level) costs the file, without building anything.

    level_whatif.py BUILD music006.mid --channel 10 --keys 69 --db=-2,-1,1,2

usage: level_whatif.py BUILD [--render-arg ARG]... [--sf2 SF2] [--channel N] [--keys K,K...] [--db=D,D...] [--squared] FILE
(--squared: ours with every CC7 v as round(v * v / 127), FluidSynth's square-law gain)
"""
import os
import shutil
import tempfile

import numpy as np

from fidelity_bench import add_channel_arguments, experiment_parser, fidelity, squared_volumes, within_percent
from key_solos import channel_rows, write_mid


def shifted(whole, part, db):
    """`whole` with `part` (one of its summands) `db` louder; the shorter of
    the two is padded with silence."""
    n = max(len(whole), len(part))
    out = np.zeros((n, whole.shape[1]))
    out[:len(whole)] += whole
    out[:len(part)] += part * (10 ** (db / 20.0) - 1.0)
    return out


def players_files(path, squared, work):
    """(the file ours plays, the file FluidSynth plays): with `squared`, ours
    plays a copy in WORK with every CC7 v as round(v * v / 127)."""
    if not squared:
        return path, path
    mine = os.path.join(work, 'squared.mid')
    with open(path, 'rb') as f, open(mine, 'wb') as out:
        out.write(squared_volumes(f.read()))
    return mine, path


def main():
    parser = experiment_parser(__doc__.split('\n\n')[0])
    add_channel_arguments(parser, 'only these keys of the channel (default all)')
    parser.add_argument('--db', default='-3,-2,-1,1,2,3', help='the level shifts to score, dB (--db=-2,1: a leading minus needs the =)')
    parser.add_argument('--squared', action='store_true', help='ours with every CC7 v as round(v * v / 127)')
    parser.add_argument('file')
    args = parser.parse_args()
    try:
        shifts = [float(d) for d in args.db.split(',')]
        keys = {int(k) for k in args.keys.split(',')} if args.keys else None
    except ValueError:
        parser.error('--db and --keys take numbers separated by commas')
    tools = fidelity.Tools(args.build, args.sf2, args.render_arg)
    work = tempfile.mkdtemp(prefix='level-whatif-')
    try:
        def render(rows_or_mid, tag, fluid):
            mid = rows_or_mid
            if not isinstance(rows_or_mid, str):
                mid = os.path.join(work, tag + '.mid')
                write_mid(rows_or_mid, mid)
            wav = os.path.join(work, tag + '.wav')
            result = (tools.fluid if fluid else tools.ours)(mid, wav)
            if result['code'] != 0:
                raise RuntimeError('%s: the player failed: %s' % (tag, result['stderr'][-400:]))
            return fidelity.read_wav(wav)[0]

        mine, file = players_files(args.file, args.squared, work)
        whole, theirs = render(mine, 'whole', False), render(file, 'whole-fluid', True)
        part = render(channel_rows(mine, args.channel - 1, keys), 'part', False)
        base, windows = within_percent(whole, theirs)
        what = 'channel %d' % args.channel + (' keys %s' % args.keys if keys else '')
        print('%s, %s: %d windows; as played %.1f %%' % (os.path.basename(args.file), what, windows, base))
        for db in shifts:
            print('  %+5.1f dB  %5.1f %%' % (db, within_percent(shifted(whole, part, db), theirs)[0]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
