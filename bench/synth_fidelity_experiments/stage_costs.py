#!/usr/bin/python3
"""What the mixing stages cost the centroid figure against FluidSynth, per
real file: each file is rendered by FluidSynth (-R 0 -C 0) and by
cavelo-render once per configuration, and the share of 1 s windows whose
spectral centroid is within 20 % of FluidSynth's (as bench/synth_fidelity
counts them) is printed for each.

A configuration is NAME=TOKENS, the tokens separated by commas:
  square     every CC7 value v as round(v * v / 127), for ours only: our
             linear volume law then plays FluidSynth's square-law gain
  centre     every CC10 as 64, for both players: no pan law left to differ
  --FLAG     passed to cavelo-render (after the global --render-arg ones),
             e.g. --no-widening, --no-reverb, --dry
NAME= (no tokens) is the default render. Without --config the stages are
taken away one by one, then together:
  DEFAULTS

usage: stage_costs.py BUILD_DIR [--config NAME=TOKENS]... [--render-arg ARG]... [--sf2 FILE] [MIDI...]
(no MIDI: the real files of the bench)
"""
import collections
import os
import sys
import tempfile

from fidelity_bench import centred_pans, experiment_parser, fidelity, files_and_tools, squared_volumes, within_percent

Config = collections.namedtuple('Config', 'name square centre args')

DEFAULT_CONFIGS = [
    'defaults=',
    'sq=square',
    'nowide=--no-widening',
    'norev=--no-reverb',
    'centre=centre',
    'sq+nw=square,--no-widening',
    'sq+nw+nr=square,--no-widening,--no-reverb',
    'all=square,--no-widening,--no-reverb,centre',
]


def parse_config(text):
    """A Config from NAME=TOKENS; ValueError for anything else."""
    name, eq, tokens = text.partition('=')
    if not eq or not name.strip():
        raise ValueError('%r: a configuration is NAME=TOKENS' % text)
    square = centre = False
    args = []
    for token in filter(None, (t.strip() for t in tokens.split(','))):
        if token == 'square':
            square = True
        elif token == 'centre':
            centre = True
        elif token.startswith('--'):
            args.append(token)
        else:
            raise ValueError('%r: %r is not square, centre or a --flag' % (text, token))
    return Config(name.strip(), square, centre, tuple(args))


def score_file(data, configs, ours, fluid, tmp):
    """{config name: (% of windows within 20 %, windows compared)} for the
    MIDI file DATA. ours(mid, wav, args) and fluid(mid, wav) render a file
    and answer the exit code; FluidSynth is rendered once per pan variant.
    A configuration whose render fails is left out."""
    def render(player, midi, tag, *more):
        mid, wav = os.path.join(tmp, tag + '.mid'), os.path.join(tmp, tag + '.wav')
        with open(mid, 'wb') as f:
            f.write(midi)
        if os.path.exists(wav):
            os.remove(wav)
        code = player(mid, wav, *more)
        if code != 0 or not os.path.exists(wav):
            return None
        audio = fidelity.read_wav(wav)[0]
        os.remove(wav)
        return audio

    variants = {False: data}
    if any(c.centre for c in configs):
        variants[True] = centred_pans(data)
    theirs = {centre: render(fluid, midi, 'fluid%d' % centre) for centre, midi in variants.items()}
    out = {}
    for c in configs:
        if theirs[c.centre] is None:
            continue
        midi = squared_volumes(variants[c.centre]) if c.square else variants[c.centre]
        mine = render(ours, midi, 'ours', list(c.args))
        if mine is not None:
            out[c.name] = within_percent(mine, theirs[c.centre])
    return out


def main():
    parser = experiment_parser(__doc__.replace('DEFAULTS', '\n  '.join(DEFAULT_CONFIGS)))
    parser.add_argument('--config', action='append', default=[], help='NAME=TOKENS (see above); repeatable')
    parser.add_argument('files', nargs='*')
    args = parser.parse_intermixed_args()
    try:
        configs = [parse_config(t) for t in args.config or DEFAULT_CONFIGS]
    except ValueError as e:
        parser.error(str(e))
    if len({c.name for c in configs}) != len(configs):
        parser.error('two configurations share a name')
    files, tools = files_and_tools(args)
    print('cavelo-render %s, then each configuration; FluidSynth -R 0 -C 0; %% of 1 s windows within 20 %% of '
          'FluidSynth\'s centroid' % ' '.join(['defaults'] + tools.extra))
    for c in configs:
        print('  %-10s %s' % (c.name, ' '.join((['square'] if c.square else []) + (['centre'] if c.centre else [])
                                                + list(c.args)) or 'as is'))
    width = max(8, max(len(c.name) for c in configs) + 1)
    print('%-14s %7s' % ('file', 'windows') + ''.join('%*s' % (width, c.name) for c in configs))
    ours = lambda mid, wav, more: tools.ours(mid, wav, more)['code']  # noqa: E731
    fluid = lambda mid, wav: tools.fluid(mid, wav)['code']  # noqa: E731
    with tempfile.TemporaryDirectory() as tmp:
        for mid in files:
            name = os.path.basename(mid)
            try:
                data = open(mid, 'rb').read()
                scores = score_file(data, configs, ours, fluid, tmp)
            except (ValueError, OSError, IndexError, fidelity.struct.error) as e:
                print('%s: %s' % (name, e))
                continue
            windows = max([n for _, n in scores.values()] or [0])
            print('%-14s %7d' % (name[:14], windows)
                  + ''.join('%*s' % (width, '%.1f' % scores[c.name][0] if c.name in scores else 'failed')
                            for c in configs))
            sys.stdout.flush()


if __name__ == '__main__':
    sys.exit(main())
