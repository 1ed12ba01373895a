#!/usr/bin/env python3
"""Renders a karaoke fixture as a user does (cavelo-render with its
accompaniment, --chant-tracks for the sung staff's "Chant" track alone) and
checks that each note entry's vowel starts in the track's audio within 30 ms
of its note in the file.

The voice's own plan (cavelo-dump --sung) says which fragment of each entry
is its vowel (the nucleus, the first fragment whose length comes from the
note) and roughly where it lies. The audio decides where it starts: the
vowel's spectrum is measured in the middle of its planned span, and its onset
is the start of the run of frames around that middle that sound like it
(band levels close to the vowel's and its loudness reached: near its
middle's, or near what it reaches in the next 100 ms where the slow beating
of a chord's near-coincident harmonics, or a vibrato, keeps its start quieter
than its middle). An "m", "n" or
"l" before the vowel has another spectrum and so does not count; a vowel
held on from the syllable before, with nothing between, has no onset at its
note and fails.

An entry named after the folder (ENTRY=WHY) is one whose consonants the line
cannot place ahead of its note (the first note at 0 ms, or a note after one
without spare time): its vowel may come late by the time of those consonants,
no more.

usage: check_vowel_onsets.py CAVELO-RENDER CAVELO-DUMP FILE STAFF OUTFOLDER [ENTRY=WHY...]"""
import math
import os
import re
import shutil
import subprocess
import sys
import wave
from array import array

SAMPLES_PER_MS = 44  # the synthesis clock: 44 samples a synthesis ms
ONSET_TOLERANCE_MS = 30.0
HOP = 55       # samples at half the track's rate: 2.5 ms at 44100 Hz
WINDOW = 220   # 10 ms
# Octave bands: the voice's first and second formants fall in 250-4000 Hz.
BAND_CENTRES = (250.0, 500.0, 1000.0, 2000.0, 4000.0)
LIKE_DB = 6.0      # mean band distance at which a frame still sounds like the vowel
LOUD_DB = 6.0      # how far below the vowel's level its onset may start
# A vowel fading in reaches its level within this; the slow beating of a
# chord's near-coincident harmonics moves it less than LOUD_DB in that time.
RISE_MS = 100.0
SEARCH_BACK_MS = 400.0
SAME_DB = 2.0      # two sounds nearer than this are one sound ("m" and "o~" stand 2.3 dB apart)
NOTE_MATCH_MS = 3.0  # a syllable's time and its note's, both rounded to the ms
STEADY_FRAMES = 4  # frames after the onset that must still sound like the vowel


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, SDL_AUDIODRIVER='dummy'))
    if done.returncode != 0:
        sys.exit('%s failed (%d): %s' % (' '.join(command), done.returncode, done.stderr.decode(errors='replace')))
    return done.stdout


def read_track(path):
    with wave.open(path) as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            sys.exit('%s: expected 16-bit mono' % path)
        return w.getframerate(), array('h', w.readframes(w.getnframes()))


def band_pass(samples, rate, centre):
    """Two cascaded octave-wide band-pass biquads (unity gain at the centre)."""
    w0 = 2 * math.pi * centre / rate
    alpha = math.sin(w0) * math.sinh(math.log(2) / 2 * 1.0 * w0 / math.sin(w0))
    a0 = 1 + alpha
    b0, b2 = alpha / a0, -alpha / a0
    a1, a2 = -2 * math.cos(w0) / a0, (1 - alpha) / a0
    out = samples
    for _ in range(2):
        x1 = x2 = y1 = y2 = 0.0
        filtered = [0.0] * len(out)
        for i, x in enumerate(out):
            y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, x, y1, y
            filtered[i] = y
        out = filtered
    return out


def frame_levels(samples, rate):
    """Per frame, HOP samples apart at half the rate, the level in dB of each
    band; and the frames' spacing and window in ms."""
    # Half the rate is plenty for bands up to 4 kHz.
    half = [0.5 * (samples[i] + samples[i + 1]) for i in range(0, len(samples) - 1, 2)]
    rate /= 2
    hop, window = HOP, WINDOW
    frames = max(0, (len(half) - window) // hop + 1)
    levels = [[0.0] * len(BAND_CENTRES) for _ in range(frames)]
    for b, centre in enumerate(BAND_CENTRES):
        squares = [y * y for y in band_pass(half, rate, centre)]
        running = [0.0]
        for s in squares:
            running.append(running[-1] + s)
        for f in range(frames):
            power = (running[f * hop + window] - running[f * hop]) / window
            levels[f][b] = 10 * math.log10(power / 32768.0 ** 2 + 1e-13)
    return levels, hop * 1000.0 / rate, window * 1000.0 / rate


def plan_of(sung):
    """Each entry's note time and its vowel's planned span (ms), from the dump."""
    syllable_times = {int(m.group(1)): int(m.group(2))
                      for m in re.finditer(r'^syllable (\d+) start -?\d+ score (-?\d+) ', sung, re.M)}
    entries = {}
    for m in re.finditer(r'^entry (\d+) syllable (\d+) phonemes "([^"]*)" .* duration (\d+) .*\n'
                         r'\s+fragments (.*) split (\d+) (\d+) (\d+) (\d+)', sung, re.M):
        parts = [int(m.group(k)) for k in range(6, 10)]
        entries[int(m.group(1))] = {'note': syllable_times[int(m.group(2))], 'phonemes': m.group(3),
                                    'ahead': parts[0], 'spare': int(m.group(4)) - sum(parts)}
    first_voice = sung.split('\nvoice 2 ')[0]
    written = 0
    previous = None
    for m in re.finditer(r'^event \d+ fragment (\S+)(?: transition \S+)? entry (-?\d+) duration (\d+) note \d+(.*)$',
                         first_voice, re.M):
        fragment, entry, duration, rest = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
        silence = re.search(r' silence (\d+)', rest)
        written += int(silence.group(1)) * SAMPLES_PER_MS if silence else 0
        start_ms, end_ms = written / 44.1, (written + duration * SAMPLES_PER_MS) / 44.1
        written += duration * SAMPLES_PER_MS
        plan = entries.get(entry)
        if plan is not None:
            plan.setdefault('start', start_ms)
            if 'from-note' in rest and 'vowel' not in plan:
                plan['vowel'] = (fragment, start_ms, end_ms)
                # The sound the vowel follows; none after a silence.
                plan['before'] = previous if previous and previous[0] != 'Q' and not silence else None
        previous = (fragment, start_ms, end_ms)
    return entries


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def loudness(levels):
    return 10 * math.log10(sum(10 ** (x / 10) for x in levels[1:4]))


def reference_of(levels, step, start, end):
    """The mean band levels over the middle half of a planned span."""
    first, last = int(start / step), min(len(levels) - 1, int(end / step))
    if last < first:
        return None
    middle = range(first + (last - first) // 4, first + 3 * (last - first) // 4 + 1)
    return [sum(levels[f][b] for f in middle) / len(middle) for b in range(len(BAND_CENTRES))]


def detect_onset(levels, step, window, before, vowel):
    """Where the sound turns from the fragment before (its planned span, or
    None after silence) into the vowel: the first frame, from the middle of
    the fragment before, that is loud enough and nearer the vowel's spectrum
    than the sound before it, and stays so. Returns (onset ms or None, the
    distance between the two sounds in dB)."""
    target = reference_of(levels, step, vowel[0], vowel[1])
    if target is None:
        return None, 0.0
    source = reference_of(levels, step, before[0], before[1]) if before else None
    apart = distance(source, target) if source else 99.0
    if apart < SAME_DB:
        return None, apart  # the vowel before goes on: no onset at this note
    loud = loudness(target)
    start = int((before[0] + before[1]) / 2 / step) if before else int((vowel[0] - SEARCH_BACK_MS) / step)
    end = min(len(levels) - 1, int((vowel[0] + vowel[1]) / 2 / step))
    rise = int(RISE_MS / step)
    heard = {}

    def level_at(f):
        if f not in heard:
            heard[f] = loudness(levels[f])
        return heard[f]

    def loud_enough(f):
        # Within LOUD_DB of the vowel's level, or, where the vowel stays
        # quieter than its middle (a chord beating slowly, a vibrato), of
        # the loudest it gets in the RISE_MS that follow: a fade-in is still
        # heard only once it is nearly up.
        reached = max(level_at(g) for g in range(f, min(len(levels) - 1, f + rise) + 1))
        return level_at(f) >= min(loud, reached) - LOUD_DB

    def vowel_like(f):
        near = distance(levels[f], target)
        return loud_enough(f) and (near < distance(levels[f], source) if source else near <= LIKE_DB)
    for f in range(max(0, start), end + 1):
        if all(vowel_like(g) for g in range(f, min(end, f + STEADY_FRAMES) + 1)):
            return f * step + window / 2, apart  # the frame's middle
    return None, apart


def main(render, dump, score, staff, folder, *exempt):
    late_allowed = {}
    for item in exempt:
        entry, _, why = item.partition('=')
        if not entry.isdigit() or not why:
            sys.exit('an exception is ENTRY=WHY, not %r' % item)
        late_allowed[int(entry)] = why
    entries = plan_of(run([dump, score, '--sung', staff]).decode())
    if not entries:
        sys.exit('no note entries in the --sung dump')
    # The notes' times as the file gives them.
    onsets = sorted(float(line.split()[1]) * 1000 for line in run([dump, score, '--seconds']).decode().splitlines()
                    if line.split()[0] == staff)
    if not onsets:
        sys.exit('staff %s has no notes' % staff)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        run([render, score, '--chant-tracks', folder, '-o', os.path.join(folder, 'mixed.wav')])
        rate, samples = read_track(os.path.join(folder, 'chant-%s.wav' % staff))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    levels, step, window = frame_levels(samples, rate)

    failures = []
    worst, worst_entry = 0.0, None
    excused = []
    for number, plan in sorted(entries.items()):
        if 'vowel' not in plan:
            continue
        fragment, start, end = plan['vowel']
        note = min(onsets, key=lambda t: abs(t - plan['note']))
        if abs(note - plan['note']) > NOTE_MATCH_MS:
            failures.append('entry %d "%s": its syllable at %d ms is on no note of the staff'
                            % (number, plan['phonemes'], plan['note']))
            continue
        before = plan['before']
        label = 'entry %d "%s" (%s after %s)' % (number, plan['phonemes'], fragment, before[0] if before else 'silence')
        if before and before[0] == fragment:
            failures.append('%s: the same vowel goes on into its note, which has no onset of its own' % label)
            continue
        onset, apart = detect_onset(levels, step, window, before[1:] if before else None, (start, end))
        if onset is None:
            failures.append('%s: no vowel onset heard at %.0f-%.0f ms (%.1f dB from the sound before)'
                            % (label, start, end, apart))
            continue
        error = onset - note
        print('%s: note %.1f ms, vowel planned %.1f ms, heard %.1f ms, %+.1f ms, %.1f dB from the sound before'
              % (label, note, start, onset, error, apart))
        if number in late_allowed:
            why = late_allowed[number]
            # Only the consonant rule may excuse it: no time before the first
            # note, or less spare time in the entry before than the consonants.
            before = entries.get(number - 1)
            if before is not None and number > 0 and before['spare'] >= plan['ahead']:
                failures.append('%s (%s): the entry before has %d ms to spare for %d ms of consonants'
                                % (label, why, before['spare'], plan['ahead']))
            elif error < -ONSET_TOLERANCE_MS or error > plan['ahead'] + ONSET_TOLERANCE_MS:
                failures.append('%s (%s): vowel %+.1f ms from its note, its consonants %d ms'
                                % (label, why, error, plan['ahead']))
            excused.append('entry %d %+.1f ms (%s)' % (number, error, why))
            continue
        if abs(error) > abs(worst):
            worst, worst_entry = error, number
        if abs(error) > ONSET_TOLERANCE_MS:
            failures.append('%s: vowel heard at %.1f ms, its note at %.1f ms (%+.1f ms)'
                            % (label, onset, note, error))
    if set(late_allowed) - set(entries):
        failures.append('exceptions for entries the line has not: %s' % sorted(set(late_allowed) - set(entries)))
    print('%s staff %s: %d vowels, worst onset error %+.1f ms (entry %s)%s'
          % (os.path.basename(score), staff, sum('vowel' in p for p in entries.values()), worst, worst_entry,
             '; excused: ' + ', '.join(excused) if excused else ''))
    for f in failures:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
