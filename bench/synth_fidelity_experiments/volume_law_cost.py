#!/usr/bin/python3
"""What the channel-volume law (CC7) costs against FluidSynth, per real file.

Our MIDI import reads CC7 linearly (gain value / 127), FluidSynth on a square
law (40 log10 of value / 127): a channel at CC7 55 plays 7.3 dB louder
against one at 127 than FluidSynth's, one at 85 3.5 dB. Each file is rendered
by FluidSynth (-R 0 -C 0) as it is, and by cavelo-render (with the given
--render-arg) twice: as it is, and with every CC7 value v replaced by
round(v * v / 127), which our linear law plays at the square law's gain.
Prints, per file, the share of 1 s windows whose spectral centroid is within
20 % of FluidSynth's (measured as bench/synth_fidelity does) both ways, and
each channel's CC7 values and the decibels they are off at the file's
loudest CC7.

usage: volume_law_cost.py BUILD_DIR [--render-arg ARG]... [--sf2 FILE] [MIDI...]
(no MIDI: the real files of the bench)
"""
import math
import os
import sys
import tempfile

from fidelity_bench import experiment_parser, fidelity, files_and_tools, is_controller, squared_volumes, within_percent


def channel_volumes(data):
    """{channel (1..16): sorted CC7 values} of the file."""
    _, _, tracks = fidelity.read_smf(data)
    out = {}
    for ev in tracks:
        for _, st, d in ev:
            if is_controller(st, d, 7):
                out.setdefault((st & 0x0F) + 1, set()).add(d[1])
    return {c: sorted(v) for c, v in out.items()}


def main():
    parser = experiment_parser(__doc__)
    parser.add_argument('files', nargs='*')
    args = parser.parse_intermixed_args()
    files, tools = files_and_tools(args)
    print('cavelo-render %s; FluidSynth -R 0 -C 0; cent%%: 1 s windows within 20 %% of FluidSynth\'s centroid'
          % ' '.join(['defaults'] + tools.extra))
    print('%-14s %8s %8s  channels: CC7 (dB our linear law is off at the file\'s loudest CC7)'
          % ('file', 'linear', 'square'))
    with tempfile.TemporaryDirectory() as tmp:
        for mid in files:
            name = os.path.basename(mid)
            try:
                data = open(mid, 'rb').read()
                squared, volumes = squared_volumes(data), channel_volumes(data)
            except (ValueError, OSError, IndexError, fidelity.struct.error) as e:
                print('%s: %s' % (name, e))
                continue
            fluid_wav, ours_wav, sq_mid = (os.path.join(tmp, n) for n in ('fluid.wav', 'ours.wav', 'squared.mid'))
            open(sq_mid, 'wb').write(squared)
            if tools.fluid(mid, fluid_wav)['code'] != 0:
                print('%s: FluidSynth failed' % name)
                continue
            theirs = fidelity.read_wav(fluid_wav)[0]
            shares = []
            for m in (mid, sq_mid):
                if tools.ours(m, ours_wav)['code'] != 0:
                    break
                shares.append(within_percent(fidelity.read_wav(ours_wav)[0], theirs)[0])
            if len(shares) < 2:
                print('%s: ours failed' % name)
                continue
            top = max([v for vs in volumes.values() for v in vs if v > 0] or [127])
            # Linear law: 20 log10 (v / top); square law: twice that.
            off = ['%d: %s' % (c, ','.join('%d (%+.1f)' % (v, 0.0 - 20 * math.log10(v / top)) if v else '0'
                                           for v in vs)) for c, vs in sorted(volumes.items())]
            print('%-14s %8.1f %8.1f  %s' % (name[:14], shares[0], shares[1], '; '.join(off)))
            sys.stdout.flush()


if __name__ == '__main__':
    sys.exit(main())
