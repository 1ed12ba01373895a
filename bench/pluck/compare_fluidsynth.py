#!/usr/bin/python3
"""The plucked-string fixtures played by the model against FluidSynth.

Each fixture of tests/playback/fixtures/pluck (its CSV is the source, the MIDI
file beside it what both programs read) is rendered by FluidSynth from the
General MIDI SoundFont (TimGM6mb by default, reverb and chorus off) and by
cavelo-render (--dry), both pinned to one core, and compared note by note:

- pitch: the strongest frequency within 50 cents of the note's, to a cent,
  in the note's own sound (the render less the render with that note at
  velocity 1, as for the onsets below: a chord's other strings leave it),
  over the note's first 250 ms after its attack (from 40 ms on, or from 10 ms
  on for a note too short for that, at least 1024 samples), a low note's
  first harmonics up to 160 Hz weighed together; the goal is
  every note within 10 cents of the equal-tempered pitch, in both renders;
- onset, note by note: the fixture is rendered again with that one note at
  velocity 1, and the note's onset is the first sample where the two renders
  differ by -80 dB of the largest difference in the note's first 250 ms:
  where the program starts the note. That difference is the note's own
  sound alone, so the onset does not depend on what still rings, on a low
  string's period (a level rise over 10-ms windows wandered by tens of ms on
  E1-B1, whose periods are 18 to 24 ms) or on a re-plucked string whose
  level barely rises; the sound before it never differs (checked). Ours
  start with the chunk the note falls in, up to one chunk before the file's
  time (the play clock runs a chunk ahead of the chunk it renders).
  FluidSynth starts a voice 1.2 to 3.3 ms after the file's time (its 64-frame
  blocks, a block or two late), and TimGM6mb's samples take a further 0.3 to
  5.3 ms to reach -40 dB of their peak (the guitar's E1 the longest). That
  pre-roll, the median of FluidSynth's onsets against the file's times over
  the fixture, is printed and taken off FluidSynth's onsets; the rest of its
  spread (about +-1 ms, its blocks) stays in the comparison. The goal is
  ours within one 220-frame chunk of FluidSynth's, plus the model's strum
  spread (chord size - 1) x 32 ms x (1 - humanArpeggioStrength) of the
  instrument's play mode. A note whose velocity changes nothing in a render
  has no sound of its own there and no onset, and the script says so;
  "ours ms" is our onset against the file's time;
- level, note by note: the RMS of the note's own sound (the render less the
  render with that note at velocity 1, as for the pitch) from its onset in
  that render over its first 200 ms, or over its length when it is shorter,
  after the median difference of all notes is removed (the programs' overall
  gains differ); goal 6 dB. The sound of the whole render over that window
  would also measure what still rings: a re-plucked string keeps its earlier
  note's sound (the model adds the new pluck to it, where FluidSynth releases
  the earlier note), and the two add or cancel by their phases (the bass
  line's A2 at 6.75 s read 5.4 dB above its own sound, the strums' second
  G#3 at 3.25 s 3.7 dB below); within a chord, every note read the chord's
  level. A note with no sound of its own in a render has no level there;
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
START = 1e-4  # a note's sound has started at -80 dB of its peak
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


def pitch_slice(start, end, key):
    """The samples a note's pitch is measured over: from 40 ms after its start, at least twelve periods
    (longer for low notes) when the note lasts; a short note (a trill's) from 10 ms on, past its attack."""
    hz = 440.0 * 2 ** ((key - 69) / 12.0)
    span = (start + 0.04, min(end, start + max(0.29, 0.04 + 12 / hz)))
    if (span[1] - span[0]) * RATE < 1024:
        span = (start + 0.01, span[1])
    return slice(int(span[0] * RATE), int(span[1] * RATE))


def quieted(csv_path, start, key, out):
    """The fixture as a MIDI file with its note of this key starting at this time at velocity 1 (csvmidi)."""
    division, tempo, lines, done = 480, 500000, [], False
    with open(csv_path) as f:
        for line in f:
            row = [c.strip() for c in line.split(',')]
            if len(row) >= 6 and row[2] == 'Header':
                division = int(row[5])
            elif len(row) >= 4 and row[2] == 'Tempo':
                tempo = int(row[3])
            elif (not done and len(row) >= 6 and row[2] == 'Note_on_c' and int(row[4]) == key and int(row[5]) > 0 and
                  abs(int(row[1]) * tempo / 1e6 / division - start) < 1e-9):
                line, done = ', '.join(row[:5] + ['1']) + '\n', True
            lines.append(line)
    with open(out + '.csv', 'w') as f:
        f.writelines(lines)
    subprocess.run(['csvmidi', out + '.csv', out], check=True)
    return out


def note_onset(full, quiet, nominal):
    """(onset s, None) of the note that full plays louder than quiet, or (None, why): the first sample where
    they differ by START of their largest difference from 100 ms before the note's time to 250 ms after."""
    n = min(len(full), len(quiet))
    d = numpy.abs(full[:n] - quiet[:n])
    lo, hi = max(0, int((nominal - 0.1) * RATE)), min(n, int((nominal + 0.25) * RATE))
    peak = float(d[lo:hi].max()) if hi > lo else 0.0
    if peak <= 1e-6:
        return None, 'no sound of its own'
    if lo > 0 and float(d[:lo].max()) >= START * peak:
        return None, 'changes what sounds before it'
    return (lo + int(numpy.argmax(d[lo:hi] >= START * peak))) / RATE, None


def rms_db(x, t, seconds=0.2):
    seg = x[int(t * RATE):int((t + seconds) * RATE)]
    return 10 * math.log10(float(numpy.mean(seg ** 2)) + 1e-20) if len(seg) else None


def own_level(full, quiet, t, seconds):
    """The RMS in dB of what full plays that quiet (the note at velocity 1) does not, from t for seconds."""
    n = min(len(full), len(quiet))
    return rms_db(full[:n] - quiet[:n], t, seconds)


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
            ours_cmd = lambda m, out: [render, m, '--dry', '-o', out]
            fluid_cmd = lambda m, out: ['fluidsynth', '-ni', '-q', '-R', '0', '-C', '0', '-g', '1.0', '-r', str(RATE),
                                        '-F', out, sf2, m]
            # The median of the repeats: the machine may be busy with other work.
            median = lambda runs: sorted(runs)[len(runs) // 2]
            ours_s = median([timed(ours_cmd(mid, ours_wav), core) for _ in range(repeats)])
            fluid_s = median([timed(fluid_cmd(mid, fluid_wav), core) for _ in range(repeats)])
            totals['ours_s'] += ours_s
            totals['fluid_s'] += fluid_s
            ours, fluid = mono(ours_wav), mono(fluid_wav)
            print('\n%s: %d notes; CPU ours %.3f s, FluidSynth %.3f s (ratio %.2f)' %
                  (name, len(notes), ours_s, fluid_s, ours_s / fluid_s if fluid_s else float('nan')))
            print('  %-7s %-4s %-8s %9s %9s %9s %9s %9s' % ('start', 'key', 'chord', 'ours ¢', 'fluid ¢', 'onset ms',
                                                            'level dB', 'ours ms'))
            # Each note's onset in each render, from the render of the fixture with that note at velocity 1.
            onsets, pitches, levels = {}, {}, {}
            for start, end, key, program in notes:
                quiet = quieted(os.path.join(FIXTURES, name + '.csv'), start, key, os.path.join(tmp, 'quiet.mid'))
                q_ours, q_fluid = os.path.join(tmp, 'q_ours.wav'), os.path.join(tmp, 'q_fluid.wav')
                subprocess.run(['taskset', '-c', str(core)] + ours_cmd(quiet, q_ours), check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run(['taskset', '-c', str(core)] + fluid_cmd(quiet, q_fluid), check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                qo, qf = mono(q_ours), mono(q_fluid)
                onsets[start, key] = (note_onset(ours, qo, start), note_onset(fluid, qf, start))
                # The pitch of the note's own sound: what the quieted render lacks. In a chord, the other
                # strings' harmonics near this note's (a stretched E2 and E3 under the top E4) leave it.
                seg = pitch_slice(start, end, key)
                own = lambda x, q: x[seg][:len(q[seg])] - q[seg][:len(x[seg])]
                hz = 440.0 * 2 ** ((key - 69) / 12.0)
                pitches[start, key] = (pitch_near(own(ours, qo), hz), pitch_near(own(fluid, qf), hz))
                # The level of the note's own sound while it is held (at most 200 ms), from its onset in each render.
                window = min(0.2, end - start)
                levels[start, key] = tuple(
                    None if why == 'no sound of its own' else
                    own_level(x, q, onset if onset is not None else start, window)
                    for x, q, (onset, why) in ((ours, qo, onsets[start, key][0]), (fluid, qf, onsets[start, key][1])))
            late = sorted(f[0] - start for (start, key), (o, f) in onsets.items() if f[0] is not None)
            preroll = late[len(late) // 2] if late else 0.0
            rows = []
            for group in groups_of(notes):
                for start, end, key, program in group:
                    o_db, f_db = levels[start, key]
                    seg = pitch_slice(start, end, key)
                    (o_note, o_why), (f_note, f_why) = onsets[start, key]
                    why = [] if seg.stop - seg.start >= 1024 else [
                        'pitch: the note lasts %.0f ms, too short for a pitch' % ((end - start) * 1000)]
                    if o_why or f_why:
                        why.append('onset: %s' % '; '.join(('%s in %s' % (w, who)) for w, who in
                                                           ((o_why, 'ours'), (f_why, 'FluidSynth')) if w))
                    rows.append((start, key, len(group), pitches[start, key][0], pitches[start, key][1],
                                 o_note, None if f_note is None else f_note - preroll, o_db, f_db, program, why))
            diffs = sorted(r[7] - r[8] for r in rows if r[7] is not None and r[8] is not None)
            offset = diffs[len(diffs) // 2] if diffs else 0.0
            for start, key, size, oc, fc, o_on, f_on, o_db, f_db, program, why in rows:
                spread = (size - 1) * 0.032 * (1 - strengths.get(program, 1.0)) if model else 0.0
                onset = (o_on - f_on) * 1000 if o_on is not None and f_on is not None else None
                level = o_db - f_db - offset if o_db is not None and f_db is not None else None
                totals['notes'] += 1
                totals['unmeasured'] += oc is None or onset is None or level is None
                totals['pitch_bad'] += oc is not None and abs(oc) > 10
                totals['onset_bad'] += onset is not None and abs(onset) > (CHUNK / RATE + spread) * 1000
                totals['level_bad'] += level is not None and abs(level) > 6
                show = lambda v, f: ('%' + f) % v if v is not None else '-'
                print('  %-7.3f %-4d %-8s %9s %9s %9s %9s %9s  %s' % (
                    start, key, size, show(oc, '+.0f'), show(fc, '+.0f'), show(onset, '+.1f'), show(level, '+.1f'),
                    show(None if o_on is None else (o_on - start) * 1000, '+.1f'), '; '.join(why)))
            print('  overall gain difference %.1f dB' % offset)
            print('  FluidSynth pre-roll %.1f ms (its onsets after the file\'s times: %.1f to %.1f ms), taken off'
                  ' its onsets' % (preroll * 1000, late[0] * 1000 if late else 0.0, late[-1] * 1000 if late else 0.0))
    print('\n%d notes (%d with a value not measurable, each with its reason above): pitch beyond 10 cents %d,'
          ' onset beyond a chunk plus the spread %d, level beyond 6 dB %d; CPU ours %.2f s, FluidSynth %.2f s,'
          ' ratio %.2f' %
          (totals['notes'], totals['unmeasured'], totals['pitch_bad'], totals['onset_bad'], totals['level_bad'],
           totals['ours_s'],
           totals['fluid_s'], totals['ours_s'] / totals['fluid_s'] if totals['fluid_s'] else float('nan')))


if __name__ == '__main__':
    main()
