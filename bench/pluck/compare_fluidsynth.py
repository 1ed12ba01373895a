#!/usr/bin/python3
"""The plucked-string fixtures played by the model against FluidSynth.

Each fixture of tests/playback/fixtures/pluck (its CSV is the source, the MIDI
file beside it what both programs read) is rendered by FluidSynth from the
General MIDI SoundFont (TimGM6mb by default, reverb and chorus off) and by
cavelo-render (--dry), both pinned to one core, and compared note by note:

- pitch: the strongest frequency within 50 cents of the note's, to a cent,
  over the note's first 250 ms after its attack (from 40 ms on), a low note's
  first harmonics up to 160 Hz weighed together; the goal is
  every note within 10 cents of the equal-tempered pitch, in both renders;
- onset: notes starting together (within 60 ms) form a group; a group's onset
  is the first 1-ms frame where the level rises 12 dB above the 20 ms before
  the nominal start; the goal is ours within one 220-frame chunk of
  FluidSynth's, plus the model's strum spread (chord size - 1) x 32 ms x
  (1 - humanArpeggioStrength) of the instrument's play mode;
- level: each group's RMS over its first 200 ms, after the median difference
  of all groups is removed (the programs' overall gains differ); goal 6 dB;
- speed: CPU seconds of each render (the median of --repeats runs, 5 by
  default), and their ratio.

cavelo-render plays plucked staves through the model when its help names
--sampled; before that it plays the sound base's samples, and the script says
so and compares those instead.

Needs python3-numpy (Debian; run with /usr/bin/python3).
usage: bench/pluck/compare_fluidsynth.py BUILD_DIR [SF2] [--core N] [--repeats N]
"""
import csv
import math
import os
import re
import resource
import subprocess
import sys
import tempfile
import wave

import numpy

RATE = 44100
CHUNK = 220
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'playback', 'fixtures',
                        'pluck')


def notes_of(csv_path):
    """(start s, end s, key, program) of each note of a csvmidi source."""
    division, tempo, program = 480, 500000, 0
    open_notes, notes = {}, []
    with open(csv_path) as f:
        for row in csv.reader(f, skipinitialspace=True):
            if len(row) < 3:
                continue
            kind, tick = row[2], int(row[1])
            if kind == 'Header':
                division = int(row[5])
            elif kind == 'Tempo':
                tempo = int(row[3])  # the fixtures keep one tempo
            elif kind == 'Program_c':
                program = int(row[4])
            elif kind in ('Note_on_c', 'Note_off_c'):
                key, velocity = int(row[4]), int(row[5])
                seconds = tick * tempo / 1e6 / division
                if kind == 'Note_on_c' and velocity > 0:
                    open_notes[key] = seconds
                elif key in open_notes:
                    notes.append((open_notes.pop(key), seconds, key, program))
    return sorted(notes)


def groups_of(notes):
    out = []
    for n in notes:
        if out and n[0] - out[-1][0][0] < 0.06:
            out[-1].append(n)
        else:
            out.append([n])
    return out


def mono(path):
    with wave.open(path, 'rb') as w:
        assert w.getsampwidth() == 2 and w.getframerate() == RATE, path
        x = numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(numpy.float64)
        return x.reshape(-1, w.getnchannels()).mean(axis=1) / 32768.0


def pitch_near(x, hz):
    """The strongest frequency within 50 cents of hz, to a cent (Hann-windowed Fourier sums).

    Below 160 Hz the powers of the note's first harmonics up to 160 Hz are
    summed at each trial frequency: a low note's fundamental alone is a few
    hertz wide in the span measured, wider than 50 cents, so its strongest
    bin says more about a neighbour's leakage than about its pitch; its
    harmonics, at the same cents, are as many times narrower."""
    if len(x) < 1024:
        return None
    n = numpy.arange(len(x))
    window = x * (0.5 - 0.5 * numpy.cos(2 * numpy.pi * n / len(x)))
    cents = numpy.arange(-50, 51)
    power = numpy.zeros(len(cents))
    for k in range(1, min(8, max(1, int(160.0 / hz))) + 1):
        freqs = k * hz * 2.0 ** (cents / 1200.0)
        basis = numpy.exp(-2j * numpy.pi * numpy.outer(freqs, n) / RATE)
        power += numpy.abs(basis @ window) ** 2
    return float(cents[int(numpy.argmax(power))])


def onset_of(x, nominal):
    """The steepest rise of the level from 30 ms before the nominal start to
    120 ms after: the 10-ms level, taken every millisecond, against the 10 ms
    before it. Earlier notes may still ring, so the rise, not a threshold,
    marks the attack; 10 ms spans a low string's period or more."""
    ms = RATE // 1000
    lo, hi = int((nominal - 0.03) * RATE), int((nominal + 0.12) * RATE)
    if lo < 10 * ms or hi + 10 * ms > len(x):
        return None
    power = numpy.concatenate(([0.0], numpy.cumsum(x ** 2)))
    level = lambda at: (power[at] - power[at - 10 * ms]) + 1e-12
    best, when = 0.0, None
    for at in range(lo, hi, ms):
        rise = level(at + 10 * ms) / level(at)
        if rise > best:
            best, when = rise, at
    return when / RATE if best > 2.0 else None


def rms_db(x, t, seconds=0.2):
    seg = x[int(t * RATE):int((t + seconds) * RATE)]
    return 10 * math.log10(float(numpy.mean(seg ** 2)) + 1e-20) if len(seg) else None


def timed(command, core):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(['taskset', '-c', str(core)] + command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def strum_strengths(app):
    """humanArpeggioStrength of the play mode of each program the table maps."""
    dump = os.path.join(app, 'cavelo-guitardata')
    cfg = open(os.path.join(app, 'VtlSynth', 'VtlSynth.cfg')).read()
    out = {}
    for block in re.findall(r'BeginEntry(.*?)EndEntry', cfg, re.S):
        code = int(re.search(r'Id\s+(\d+)', block).group(1))
        play = re.search(r'PlayMode\s+"([^"]*)"', block).group(1)
        text = subprocess.run([dump, 'chunks', '--dump', os.path.join(app, 'VtlSynth', 'Guitars', 'Instruments', play)],
                              capture_output=True, text=True).stdout
        m = re.search(r'humanArpeggioStrength (\S+)', text)
        out[code // 100] = float(m.group(1)) if m else 0.0
    return out


def main():
    # --core N and --repeats N, or with '=': the rest are the build folder and the SoundFont.
    options = {'--core': 2, '--repeats': 5}
    args, given = [], iter(sys.argv[1:])
    for a in given:
        name = a.split('=', 1)[0]
        if name in options:
            options[name] = int(a.split('=', 1)[1] if '=' in a else next(given))
        else:
            args.append(a)
    core, repeats = options['--core'], max(1, options['--repeats'])
    build = args[0]
    sf2 = args[1] if len(args) > 1 else '/usr/share/sounds/sf2/TimGM6mb.sf2'
    app = os.path.join(build, 'app', 'Cavelo Player')
    render = os.path.join(app, 'cavelo-render')
    model = '--sampled' in subprocess.run([render, '--help'], capture_output=True, text=True).stdout
    print('cavelo-render plays plucked staves %s' % ('through the model' if model else
                                                  'from the sound base (the model is not reached yet)'))
    strengths = strum_strengths(app) if model else {}
    fixtures = sorted(f[:-4] for f in os.listdir(FIXTURES) if f.endswith('.csv'))
    totals = {'notes': 0, 'pitch_bad': 0, 'onset_bad': 0, 'level_bad': 0, 'unmeasured': 0, 'ours_s': 0.0,
              'fluid_s': 0.0}
    with tempfile.TemporaryDirectory() as tmp:
        for name in fixtures:
            mid = os.path.join(FIXTURES, name + '.mid')
            notes = notes_of(os.path.join(FIXTURES, name + '.csv'))
            ours_wav, fluid_wav = os.path.join(tmp, 'ours.wav'), os.path.join(tmp, 'fluid.wav')
            # The median of the repeats: the machine may be busy with other work.
            median = lambda runs: sorted(runs)[len(runs) // 2]
            ours_s = median([timed([render, mid, '--dry', '-o', ours_wav], core) for _ in range(repeats)])
            fluid_s = median([timed(['fluidsynth', '-ni', '-q', '-R', '0', '-C', '0', '-g', '1.0', '-r', str(RATE),
                                     '-F', fluid_wav, sf2, mid], core) for _ in range(repeats)])
            totals['ours_s'] += ours_s
            totals['fluid_s'] += fluid_s
            ours, fluid = mono(ours_wav), mono(fluid_wav)
            print('\n%s: %d notes; CPU ours %.3f s, FluidSynth %.3f s (ratio %.2f)' %
                  (name, len(notes), ours_s, fluid_s, ours_s / fluid_s if fluid_s else float('nan')))
            print('  %-7s %-4s %-8s %9s %9s %9s %9s' % ('start', 'key', 'chord', 'ours ¢', 'fluid ¢', 'onset ms',
                                                       'level dB'))
            rows = []
            for group in groups_of(notes):
                t0 = group[0][0]
                o_on, f_on = onset_of(ours, t0), onset_of(fluid, t0)
                o_db, f_db = rms_db(ours, o_on or t0), rms_db(fluid, f_on or t0)
                for start, end, key, program in group:
                    hz = 440.0 * 2 ** ((key - 69) / 12.0)
                    # Longer for low notes: at least twelve periods, when the note lasts.
                    span = (start + 0.04, min(end, start + max(0.29, 0.04 + 12 / hz)))
                    seg = slice(int(span[0] * RATE), int(span[1] * RATE))
                    rows.append((start, key, len(group), pitch_near(ours[seg], hz), pitch_near(fluid[seg], hz),
                                 o_on, f_on, o_db, f_db, program))
            diffs = sorted(r[7] - r[8] for r in rows if r[7] is not None and r[8] is not None)
            offset = diffs[len(diffs) // 2] if diffs else 0.0
            for start, key, size, oc, fc, o_on, f_on, o_db, f_db, program in rows:
                spread = (size - 1) * 0.032 * (1 - strengths.get(program, 1.0)) if model else 0.0
                onset = (o_on - f_on) * 1000 if o_on is not None and f_on is not None else None
                level = o_db - f_db - offset if o_db is not None and f_db is not None else None
                totals['notes'] += 1
                totals['unmeasured'] += oc is None or onset is None or level is None
                totals['pitch_bad'] += oc is not None and abs(oc) > 10
                totals['onset_bad'] += onset is not None and abs(onset) > (CHUNK / RATE + spread) * 1000
                totals['level_bad'] += level is not None and abs(level) > 6
                show = lambda v, f: ('%' + f) % v if v is not None else '-'
                print('  %-7.3f %-4d %-8s %9s %9s %9s %9s' % (start, key, size, show(oc, '+.0f'), show(fc, '+.0f'),
                                                            show(onset, '+.1f'), show(level, '+.1f')))
            print('  overall gain difference %.1f dB' % offset)
    print('\n%d notes (%d with a value not measurable: too short, or no attack found): pitch beyond 10 cents %d,'
          ' onset beyond a chunk plus the spread %d, level beyond 6 dB %d; CPU ours %.2f s, FluidSynth %.2f s,'
          ' ratio %.2f' %
          (totals['notes'], totals['unmeasured'], totals['pitch_bad'], totals['onset_bad'], totals['level_bad'],
           totals['ours_s'],
           totals['fluid_s'], totals['ours_s'] / totals['fluid_s'] if totals['fluid_s'] else float('nan')))


if __name__ == '__main__':
    main()
