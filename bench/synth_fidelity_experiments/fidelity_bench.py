"""bench/synth_fidelity (a script, without a .py ending) loaded as a module
for the scripts beside this one: `from fidelity_bench import fidelity`."""
import importlib.machinery
import importlib.util
import os

_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'synth_fidelity')
_loader = importlib.machinery.SourceFileLoader('synth_fidelity', _PATH)
fidelity = importlib.util.module_from_spec(importlib.util.spec_from_loader('synth_fidelity', _loader))
_loader.exec_module(fidelity)


def experiment_parser(doc):
    """The arguments every experiment takes: the build, --render-arg for
    cavelo-render, --sf2, and the MIDI files."""
    import argparse
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build')
    parser.add_argument('--render-arg', action='append', default=[])
    parser.add_argument('--sf2', default='/usr/share/sounds/sf2/TimGM6mb.sf2')
    return parser


def channel_number(text):
    """A MIDI channel as people count them, 1..16."""
    import argparse
    n = int(text)
    if not 1 <= n <= 16:
        raise argparse.ArgumentTypeError('%d is not 1..16' % n)
    return n


def add_channel_arguments(parser, keys_help):
    """--channel (1..16, default the drums' 10) and --keys, for the
    experiments that take one channel of a file apart."""
    parser.add_argument('--channel', type=channel_number, default=10, help='1..16 (default 10)')
    parser.add_argument('--keys', default='', help=keys_help)


def files_and_tools(args):
    """The files asked for (by default the bench's real General MIDI files)
    and the two players."""
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    files = args.files or [f for f in fidelity.real_files(repo) if '/usr/share/' in f]
    return files, fidelity.Tools(args.build, args.sf2, args.render_arg)


def is_controller(status, data, number):
    return status & 0xF0 == 0xB0 and len(data) == 2 and data[0] == number


def with_controller(data, number, value_of):
    """The MIDI file with each value v of controller NUMBER (every channel)
    as value_of(v); everything else as it was."""
    fmt, division, tracks = fidelity.read_smf(data)
    out = [[(t, st, bytes([number, value_of(d[1])]) if is_controller(st, d, number) else d) for t, st, d in ev]
           for ev in tracks]
    return fidelity.write_smf(fmt, division, out)


def squared_volumes(data):
    """The MIDI file with each CC7 value v as round(v * v / 127), which a
    linear volume law plays at the square law's gain (0 stays 0, the
    others stay above it)."""
    return with_controller(data, 7, lambda v: max(1, round(v * v / 127)) if v else 0)


def centred_pans(data):
    """The MIDI file with every CC10 at 64, the middle."""
    return with_controller(data, 10, lambda v: 64)


def within_percent(ours, theirs):
    """% of the 1 s windows both sound whose centroid is within 20 % of
    theirs (as bench/synth_fidelity counts them), and how many windows that is."""
    a, b = fidelity.centroids(ours), fidelity.centroids(theirs)
    pairs = [(x, y) for x, y in zip(a, b) if x is not None and y is not None]
    if not pairs:
        return float('nan'), 0
    return 100.0 * sum(abs(x - y) <= 0.2 * y for x, y in pairs) / len(pairs), len(pairs)
