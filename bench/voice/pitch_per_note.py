#!/usr/bin/env python3
"""Pitch per note of every sung staff, and the sung tracks' level beside the
accompaniment: each FILE is rendered with cavelo-render (its sung staves'
tracks kept), its notes read with cavelo-dump --seconds, and in each note of
a sung staff of 150 ms or more the fundamental is measured in its middle and
compared with the written pitch. Per file: the sung staves, the notes
measured, the median and 95th percentile of the error in cents, the octave
errors, the notes unvoiced (no periodic sound), and the voice's RMS against
the whole render's (dB).

pitch_per_note.py BUILD_APP_FOLDER FILE..."""
import math
import os
import statistics
import subprocess
import sys
import tempfile
import wave
from array import array


def read_wav(path):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        data = array('h', w.readframes(w.getnframes())) if w.getsampwidth() == 2 else array('h')
    if channels > 1:
        data = array('h', data[::channels])
    return rate, data


def correlation(frame, lag, n):
    a, b = frame[:n], frame[lag:lag + n]
    num = sum(x * y for x, y in zip(a, b))
    den = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b)) or 1.0
    return num / den


def measure(frame, rate, expected):
    """The fundamental near the expected one or an octave away (0 when the
    frame is not periodic): candidates at the expected pitch, an octave
    below and above, each refined over +-100 cents; the shortest lag whose
    correlation is within 5 % of the best wins."""
    n = len(frame) // 2
    found = []
    for ratio in (2.0, 1.0, 0.5):
        centre = rate / (expected * ratio)
        lo, hi = int(centre / 2 ** (1 / 12.0)), int(centre * 2 ** (1 / 12.0)) + 1
        if hi >= len(frame) - n:
            continue
        scores = [(correlation(frame, lag, n), lag) for lag in range(max(2, lo), hi + 1)]
        best, lag = max(scores)
        # Parabolic refinement around the best lag.
        i = lag - max(2, lo)
        if 0 < i < len(scores) - 1:
            a, b, c = scores[i - 1][0], scores[i][0], scores[i + 1][0]
            d = a - 2 * b + c
            lag = lag + (0.5 * (a - c) / d if d else 0)
        found.append((best, lag))
    top = max(b for b, _ in found) if found else 0
    if top < 0.6:
        return 0.0
    lag = min(l for b, l in found if b >= 0.95 * top)
    return rate / lag


def rms_db(samples):
    if not samples:
        return -300.0
    return 10 * math.log10(sum(float(s) * s for s in samples) / len(samples) / 32768.0 ** 2 + 1e-30)


def main(app, files):
    render, dump = os.path.join(app, 'cavelo-render'), os.path.join(app, 'cavelo-dump')
    env = dict(os.environ, SDL_AUDIODRIVER='dummy', ASAN_OPTIONS='detect_leaks=0')
    all_errors = []
    for path in files:
        with tempfile.TemporaryDirectory() as work:
            mix = os.path.join(work, 'mix.wav')
            run = subprocess.run([render, path, '-o', mix, '--chant-tracks', work], capture_output=True, text=True,
                                 env=env)
            notes = subprocess.run([dump, '--seconds', path], capture_output=True, text=True, env=env).stdout
            tracks = {int(f[6:-4]): os.path.join(work, f) for f in os.listdir(work) if f.startswith('chant-')}
            if run.returncode != 0 or not tracks:
                print('%-50s no sung track%s' % (os.path.basename(path), ' (render failed)' if run.returncode else ''))
                continue
            errors, octaves, unvoiced = [], 0, 0
            voice_db = []
            for staff, track in sorted(tracks.items()):
                rate, samples = read_wav(track)
                voice_db.append(rms_db(samples))
                for line in notes.splitlines():
                    parts = line.split()
                    if len(parts) != 4 or int(parts[0]) != staff:
                        continue
                    onset, end, pitch = float(parts[1]), float(parts[2]), int(parts[3])
                    if end - onset < 0.15:
                        continue
                    expected = 440.0 * 2 ** ((pitch - 69) / 12.0)
                    centre = int((onset + 0.6 * (end - onset)) * rate)
                    half = int(0.025 * rate)
                    frame = [float(s) for s in samples[max(0, centre - half):centre + half]]
                    if len(frame) < 2 * half:
                        continue
                    hz = measure(frame, rate, expected)
                    if hz <= 0:
                        unvoiced += 1
                        continue
                    cents = 1200 * math.log2(hz / expected)
                    if abs(cents) > 600:
                        octaves += 1
                    errors.append(cents)
            mix_rate, mixed = read_wav(mix)
            mixed_db = rms_db(mixed)
            if errors:
                absolute = sorted(abs(e) for e in errors)
                print('%-50s staves %s notes %4d median %5.1f cents p95 %6.1f octave errors %3d unvoiced %3d '
                      'voice %5.1f dB mix %5.1f dB' %
                      (os.path.basename(path), ','.join(map(str, sorted(tracks))), len(errors),
                       statistics.median(absolute), absolute[int(0.95 * (len(absolute) - 1))], octaves, unvoiced,
                       max(voice_db), mixed_db))
                all_errors += errors
            else:
                print('%-50s staves %s no note measured (unvoiced %d)' % (os.path.basename(path), sorted(tracks), unvoiced))
    if all_errors:
        absolute = sorted(abs(e) for e in all_errors)
        print('all: %d notes, median error %.1f cents, %d beyond 50 cents, %d octave errors' %
              (len(absolute), statistics.median(absolute), sum(a > 50 for a in absolute),
               sum(a > 600 for a in absolute)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2:]))
