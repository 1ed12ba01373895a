#!/usr/bin/env python3
"""Renders a karaoke fixture with cavelo-render and checks the sung staff's
"Chant" track against the fixture's syllable spans: nothing on standard
output, sound inside every syllable, below -60 dBFS inside every rest over
250 ms (its edges left
out: the breath before a phrase and the release after one), the mixed
render written beside it, the progress texts printed, and (LANGUAGE given)
the staff sung in that singing language. A "pitch START END MIDI" line asks
for the fundamental in the middle of that span to be the note's, within
50 cents (an octave error is 1200). Every sound after 50 ms of silence
rises no faster than a 5 ms ramp (6 dB of leeway): no click.

check_sung_render.py CAVELO_RENDER FIXTURE.kar FIXTURE.spans WORK_FOLDER [LANGUAGE]"""
import math
import os
import shutil
import subprocess
import sys
import wave
from array import array


def level_db(samples, rate, start_ms, end_ms):
    a, b = start_ms * rate // 1000, min(len(samples), end_ms * rate // 1000)
    if b <= a:
        return -300.0
    power = sum(float(s) * s for s in samples[a:b]) / (b - a)
    return 10 * math.log10(power / 32768.0 ** 2 + 1e-30)


def fundamental_hz(samples, rate, start_ms, end_ms, expected_hz):
    """The fundamental of the span's middle 60 ms: the shortest lag whose
    normalised autocorrelation comes within 10 % of the best one, searched
    from an octave and a half below the expected pitch to a fifth above, so
    that a voice an octave low is told from one at the written pitch."""
    centre = (start_ms + end_ms) // 2 * rate // 1000
    half = 30 * rate // 1000
    frame = samples[max(0, centre - half):centre + half]
    if len(frame) < 2 * half:
        return 0.0
    shortest = max(2, int(rate / (expected_hz * 1.5)))
    longest = min(len(frame) // 2, int(rate / (expected_hz / 2.9)))
    n = len(frame) - longest
    energy = sum(float(v) * v for v in frame[:n]) or 1.0
    scores = []
    for lag in range(shortest, longest + 1):
        shifted = frame[lag:lag + n]
        scores.append(sum(float(a) * b for a, b in zip(frame[:n], shifted)) /
                      (energy * (sum(float(v) * v for v in shifted) or 1.0)) ** 0.5)
    best = max(scores)
    if best < 0.5:
        return 0.0
    for i, score in enumerate(scores):
        # The first peak that comes close to the best one.
        if score >= 0.9 * best and (i + 1 >= len(scores) or score >= scores[i + 1]):
            return rate / (shortest + i)
    return 0.0


def clicks(samples, rate):
    """The onsets after 50 ms at or below -70 dBFS whose first 5 ms rise
    more than 6 dB above a straight 5 ms ramp to their 30 ms level."""
    silent, quiet, ms = 10, rate // 20, rate // 1000
    run, found = quiet, []
    for i, s in enumerate(samples):
        if abs(s) <= silent:
            run += 1
            continue
        if run >= quiet:
            level = max(abs(v) for v in samples[i:i + 30 * ms])
            for k in range(1, 5):
                if max(abs(v) for v in samples[i:i + k * ms]) > 2 * level * k / 5.0:
                    found.append('click at %d ms: %.0f %% of its level within %d ms' %
                                 (i // ms, 100.0 * max(abs(v) for v in samples[i:i + k * ms]) / level, k))
                    break
        run = 0
    return found


def main(render, fixture, spans, work, language=None):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        mixed = os.path.join(work, 'mixed.wav')
        run = subprocess.run([render, fixture, '--sine', '--voice-progress', '--chant-tracks', work, '-o', mixed],
                             capture_output=True, text=True, env=dict(os.environ, SDL_AUDIODRIVER='dummy'))
        if run.returncode != 0:
            print('cavelo-render failed:', run.stderr)
            return 1
        # The WAV goes to a file: whatever the tool says goes to standard error or the log.
        if run.stdout:
            print('standard output not empty:', run.stdout[:500])
            return 1
        if 'Chorivox analyzing speed 10 (Click to abort)' not in run.stderr:
            print('no progress text:', run.stderr)
            return 1
        if language and 'staff 1 sung in %s\n' % language not in run.stderr:
            print('not sung in %s:' % language, run.stderr)
            return 1
        tracks = sorted(f for f in os.listdir(work) if f.startswith('chant-'))
        if len(tracks) != 1 or not os.path.getsize(mixed):
            print('files', os.listdir(work))
            return 1
        with wave.open(os.path.join(work, tracks[0])) as w:
            rate = w.getframerate()
            samples = array('h', w.readframes(w.getnframes()))
        failures = []
        for line in open(spans):
            if line.startswith('#') or not line.strip():
                continue
            kind, start, end, *text = line.split()
            start, end = int(start), int(end)
            if kind == 'syllable':
                db = level_db(samples, rate, start + 60, end - 60)
                if db < -55:
                    failures.append('syllable %s %d-%d ms: %.1f dBFS' % (' '.join(text), start, end, db))
            elif kind == 'pitch':
                expected = 440.0 * 2 ** ((int(text[0]) - 69) / 12.0)
                hz = fundamental_hz(samples, rate, start, end, expected)
                cents = 1200 * math.log2(hz / expected) if hz > 0 else float('inf')
                if abs(cents) > 50:
                    failures.append('note %s %d-%d ms: sung at %.1f Hz, written %.1f Hz (%+.0f cents)' %
                                    (text[0], start, end, hz, expected, cents))
            else:
                db = level_db(samples, rate, start + 150, end - 250)
                if db > -60:
                    failures.append('rest %d-%d ms: %.1f dBFS' % (start, end, db))
        failures += clicks(samples, rate)
        for f in failures:
            print(f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
