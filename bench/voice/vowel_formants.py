#!/usr/bin/env python3
"""F1, F2 and L2-L1 of the five cardinal vowels, ours and espeak-ng's,
against published adult male values. Ours: a MusicXML song of five held
notes at C3 (130.8 Hz) on the syllables "a e i o u", marked Italian, is
rendered with cavelo-render and its sung track kept; espeak-ng speaks each
vowel in Italian. In each vowel's steady middle the harmonics' amplitudes
are measured one by one (the fundamental found by autocorrelation); a
formant is the amplitude-weighted frequency of the strongest harmonic of
its band and its two neighbours, and its level that harmonic's, as
Peterson and Barney read their spectra.

vowel_formants.py BUILD_APP_FOLDER"""
import math
import os
import subprocess
import sys
import tempfile
import wave
from array import array

VOWELS = 'aeiou'
# Adult men: /a/, /i/, /u/ from Peterson and Barney (1952); /e/ and /o/,
# which they did not record, from Hillenbrand et al. (1995). L2-L1 from
# Peterson and Barney's formant levels (/e/ as their open e, /o/ as their
# open o).
PUBLISHED = {'a': (730, 1090, -4), 'e': (476, 2089, -15), 'i': (270, 2290, -20), 'o': (497, 910, -7),
             'u': (300, 870, -16)}
F1_BAND, F2_BAND = (200, 1000), (700, 2800)
# The breath and high harmonics: the mean power of the harmonics from 5 to
# 8 kHz against the F1 harmonic's.
HIGH_BAND, TOP_HZ = (5000, 8000), 8000
PROBES = 8


def song():
    notes = ''.join(
        '<note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration><voice>1</voice><type>whole</type>'
        '<lyric number="1"><syllabic>single</syllabic><text xml:lang="it">%s</text></lyric></note>'
        '</measure><measure number="%d"><note><rest measure="yes"/><duration>4</duration><voice>1</voice></note>'
        '</measure><measure number="%d">' % (v, 2 * i + 2, 2 * i + 3) for i, v in enumerate(VOWELS))
    return ('<?xml version="1.0" encoding="UTF-8"?><score-partwise version="4.0"><part-list><score-part id="P1">'
            '<part-name>Voice</part-name></score-part></part-list><part id="P1"><measure number="1"><attributes>'
            '<divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>F</sign>'
            '<line>4</line></clef></attributes><sound tempo="120"/>' + notes +
            '<note><rest measure="yes"/><duration>4</duration><voice>1</voice></note></measure></part></score-partwise>')


def read_wav(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        data = array('h', w.readframes(w.getnframes()))
        if w.getnchannels() > 1:
            data = data[::w.getnchannels()]
    return rate, [float(s) for s in data]


def fundamental(frame, rate):
    n = len(frame) // 2
    best, best_lag = 0, 0
    for lag in range(rate // 400, rate // 70):
        a, b = frame[:n], frame[lag:lag + n]
        c = sum(x * y for x, y in zip(a, b)) / (math.sqrt(sum(x * x for x in a) * sum(y * y for y in b)) or 1)
        if c > best:
            best, best_lag = c, lag
    return rate / best_lag if best_lag else 0


def harmonics(frame, rate, f0):
    """Each harmonic's amplitude: the root-mean-square DFT magnitude over its
    band, k f0 +- f0 / 2, probed at eight points. A sung note's vibrato and
    partial jitter spread a harmonic over tens of hertz at the upper ones,
    which a probe at k f0 alone reads as 10 dB weaker than it is."""
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / (len(frame) - 1)) for i in range(len(frame))]
    taps = [s * h for s, h in zip(frame, window)]
    out = []
    k = 1
    while k * f0 < TOP_HZ:
        power = 0.0
        for j in range(PROBES):
            w = 2 * math.pi * (k - 0.5 + (j + 0.5) / PROBES) * f0 / rate
            re = sum(t * math.cos(w * i) for i, t in enumerate(taps))
            im = sum(t * math.sin(w * i) for i, t in enumerate(taps))
            power += re * re + im * im
        out.append((k * f0, math.sqrt(power / PROBES)))
        k += 1
    return out


def formant(parts, band, exclude=None):
    inside = [i for i, (f, _) in enumerate(parts) if band[0] <= f <= band[1] and (exclude is None or abs(i - exclude) > 1)]
    if not inside:
        return 0, -300, None
    peak = max(inside, key=lambda i: parts[i][1])
    near = [parts[j] for j in (peak - 1, peak, peak + 1) if 0 <= j < len(parts)]
    weight = sum(a * a for _, a in near) or 1
    return sum(f * a * a for f, a in near) / weight, 20 * math.log10(parts[peak][1] + 1e-9), peak


def analyse(samples, rate, start, end):
    middle = (start + end) / 2
    frame = samples[int((middle - 0.05) * rate):int((middle + 0.05) * rate)]
    f0 = fundamental(frame[:int(0.04 * rate)], rate)
    if not f0:
        return None
    parts = harmonics(frame, rate, f0)
    f1, l1, p1 = formant(parts, F1_BAND)
    # F2 lies above F1: its band starts clear of F1's harmonics.
    f2, l2, _ = formant(parts, (max(F2_BAND[0], f1 + 2.5 * f0), F2_BAND[1]), exclude=p1)
    high = [a * a for f, a in parts if HIGH_BAND[0] <= f <= HIGH_BAND[1]]
    lh = 10 * math.log10(sum(high) / len(high) + 1e-18) if high else -300
    return f0, f1, f2, l2 - l1, lh - l1


def voiced_spans(samples, rate):
    """The spans louder than -40 dBFS, 10 ms a step."""
    step, spans, start = rate // 100, [], None
    for i in range(0, len(samples) - step, step):
        loud = math.sqrt(sum(s * s for s in samples[i:i + step]) / step) > 32768 * 0.01
        if loud and start is None:
            start = i
        elif not loud and start is not None:
            if i - start > rate // 5:
                spans.append((start / rate, i / rate))
            start = None
    return spans


def report(name, results):
    print(name)
    worst_f, worst_l, highs = 0.0, 0.0, []
    for v, r in zip(VOWELS, results):
        p1, p2, pl = PUBLISHED[v]
        if not r:
            print('  %s  not measured' % v)
            continue
        f0, f1, f2, dl, dh = r
        e1, e2 = 100 * (f1 - p1) / p1, 100 * (f2 - p2) / p2
        worst_f, worst_l = max(worst_f, abs(e1), abs(e2)), max(worst_l, abs(dl - pl))
        highs.append(dh)
        print('  %s  f0 %5.1f  F1 %5.0f (%+5.1f %%)  F2 %5.0f (%+5.1f %%)  L2-L1 %+5.1f dB (published %+d)'
              '  5-8 kHz %+5.1f dB' % (v, f0, f1, e1, f2, e2, dl, pl, dh))
    print('  worst formant error %.1f %%, worst L2-L1 difference %.1f dB, 5-8 kHz under L1 by %.1f dB on average' %
          (worst_f, worst_l, -sum(highs) / max(1, len(highs))))


def main(app):
    env = dict(os.environ, SDL_AUDIODRIVER='dummy', ASAN_OPTIONS='detect_leaks=0')
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, 'vowels.musicxml')
        open(path, 'w').write(song())
        subprocess.run([os.path.join(app, 'cavelo-render'), path, '-o', os.path.join(work, 'mix.wav'), '--sine',
                        '--chant-tracks', work], check=True, env=env, capture_output=True)
        rate, samples = read_wav(os.path.join(work, 'chant-1.wav'))
        # Each vowel holds its whole note: 2 s from 0, 4, 8, 12 and 16 s.
        report('ours (sung at C3)', [analyse(samples, rate, 4 * i + 0.3, 4 * i + 1.7) for i in range(5)])
        results = []
        for v in VOWELS:
            spoken = os.path.join(work, 'espeak-%s.wav' % v)
            subprocess.run(['espeak-ng', '-v', 'it', '-w', spoken, v + v + v], check=True, capture_output=True)
            rate_e, s = read_wav(spoken)
            spans = voiced_spans(s, rate_e)
            results.append(analyse(s, rate_e, *max(spans, key=lambda x: x[1] - x[0])) if spans else None)
        report('espeak-ng (Italian, spoken)', results)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
