#!/usr/bin/env python3
"""Renders a karaoke fixture with cavelo-render and checks the sung staff's
"Chant" track against the fixture's syllable spans: nothing on standard
output, sound inside every syllable, below -60 dBFS inside every rest over
250 ms (its edges left
out: the breath before a phrase and the release after one), the mixed
render written beside it, the progress texts printed, and (LANGUAGE given)
the staff sung in that singing language.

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
            else:
                db = level_db(samples, rate, start + 150, end - 250)
                if db > -60:
                    failures.append('rest %d-%d ms: %.1f dBFS' % (start, end, db))
        for f in failures:
            print(f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
