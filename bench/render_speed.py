#!/usr/bin/python3
"""cavelo-render against FluidSynth in speed and peak memory, side by side.

For every MIDI file: RUNS pairs of renders, each pair one run of ours (its
defaults: effects on, plucked staves as the instrument table says) and one
of FluidSynth (its defaults: reverb and chorus on), the order alternating
from pair to pair so that a machine that slows down or speeds up weighs on
both alike. The speed ratio of a pair is FluidSynth's wall time over ours
(above 1: ours faster); the file's figure is the median of its pairs. Peak
memory is GNU time's maximum resident set, the largest of the runs.
--sampled passes --sampled to ours (the plucked staves from the sound base).

usage: bench/render_speed.py BUILD_DIR [--sf2 FILE] [--runs N] [--sampled] [MIDI...]
(no MIDI: the files of Debian's planetblupi-music-midi). Needs fluidsynth and GNU time.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 44100


def measured(command):
    """(seconds, peak MiB, return code)."""
    with tempfile.NamedTemporaryFile(suffix='.time') as note:
        begin = time.monotonic()
        code = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', note.name] + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=dict(os.environ, SDL_AUDIODRIVER='dummy')).returncode
        seconds = time.monotonic() - begin
        try:
            mib = int(open(note.name).read().split()[-1]) / 1024.0
        except (ValueError, IndexError):
            mib = float('nan')
    return seconds, mib, code


def default_files():
    try:
        listing = subprocess.run(['dpkg', '-L', 'planetblupi-music-midi'], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout.decode().split()
    except OSError:
        return []
    return sorted(f for f in listing if f.lower().endswith('.mid'))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build')
    parser.add_argument('--sf2', default='/usr/share/sounds/sf2/TimGM6mb.sf2')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--sampled', action='store_true')
    parser.add_argument('files', nargs='*')
    args = parser.parse_intermixed_args()
    render = os.path.join(args.build, 'app', 'Cavelo Player', 'cavelo-render')
    files = args.files or default_files()
    if not files:
        print('no MIDI files')
        return 1
    print('file            ours s  fluid s  ratio (median of %d pairs)  ours MiB  fluid MiB' % args.runs)
    ratios, peaks = [], []
    with tempfile.TemporaryDirectory() as tmp:
        for mid in files:
            ours_wav, fluid_wav = os.path.join(tmp, 'ours.wav'), os.path.join(tmp, 'fluid.wav')
            ours = [render, mid, '-o', ours_wav] + (['--sampled'] if args.sampled else [])
            fluid = ['fluidsynth', '-ni', '-q', '-r', str(RATE), '-F', fluid_wav, args.sf2, mid]
            pairs, ours_mib, fluid_mib, failed = [], 0.0, 0.0, False
            for run in range(args.runs):
                order = (ours, fluid) if run % 2 == 0 else (fluid, ours)
                times = {}
                for command in order:
                    seconds, mib, code = measured(command)
                    if code != 0:
                        failed = True
                    times[command is ours] = seconds
                    if command is ours:
                        ours_mib = max(ours_mib, mib)
                    else:
                        fluid_mib = max(fluid_mib, mib)
                pairs.append((times[True], times[False]))
            if failed:
                print('%-14s a render failed' % os.path.basename(mid))
                continue
            ratio = statistics.median(f / o for o, f in pairs)
            ratios.append(ratio)
            peaks.append(ours_mib)
            print('%-14s %7.2f %8.2f  %6.2f                      %8.1f  %9.1f' % (
                os.path.basename(mid), statistics.median(o for o, _ in pairs), statistics.median(f for _, f in pairs),
                ratio, ours_mib, fluid_mib))
    if ratios:
        print('ratio: lowest %.2f, median %.2f, highest %.2f (goal at least 1.5 on every file); '
              'our peak memory at most %.1f MiB (goal under 64)' % (min(ratios), statistics.median(ratios),
                                                                     max(ratios), max(peaks)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
