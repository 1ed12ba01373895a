#!/usr/bin/env python3
"""The formants a parametric vowel fragment sings, computed on paper.

An independent model of the formant synthesizer's frame and filters, in
double precision and without the program: it builds the frame the event
synthesis hands over for a sustained vowel (the tracks' values, A1-A6 + 14,
AV for both branches, the loudness offset of the note's volume), converts
it to the synthesizer's gains and resonator coefficients, and evaluates the
whole transfer function from the glottal source to the output at the
harmonics of f0: the cascade plus the parallel branch, F1p on the source,
F2p-F6p on its first difference, alternating in sign. The harmonic powers
then go through the same kind of measurement the vowel test makes (discrete
all-pole model of order 12 below 5 kHz, resonances above 150 Hz narrower
than 600 Hz), so the figures can be set beside the test's.

Usage:
  cavelo-voicedata fragments data/voice/fragments.tsv FILE --parametric-only
  bench/voice/parametric_formants.py FILE [VOWEL ... | --all]
"""

import cmath
import math
import sys

RATE = 44100.0
MODEL_RATE = 22050.0
TOP_HZ = 5000.0
ORDER = 12
VELOCITY = 90  # the vowel test's notes
PITCHES = {"A3": 220.0, "C4": 261.6255653005986}


def read_fragments(path):
    """ID -> {track name: value} from a text fragment file."""
    fragments, current = {}, None
    with open(path, encoding="latin-1") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "ID":
                current = {}
                fragments[words[1].strip('"')] = current
            elif words[0] == "TypeFrag" and current is not None:
                current["kind"] = int(words[1])
            elif words[0].startswith("PRM_") and current is not None:
                current[words[0][4:]] = float(words[2])
    return fragments


def decibel_gain(v):
    """The synthesizer's dB table: tenths of a dB, 880 entries."""
    i = round(10.0 * v)
    if i < 0 or i >= 880:
        return 0.0
    return 1.122462048309 ** (i / 10.0) * 0.001 * 32767.0 / 26007.97883


def field_gain(v, lo, hi):
    return decibel_gain(v) if lo <= v <= hi else 0.0


def percent_decibel(i):
    i = max(0, min(200, int(i)))
    return -42.0 if i == 0 else math.log(i / 100.0) / 0.1155245304107666


def frame_of(tracks):
    """The frame of a sustained vowel: the tracks, + 14 on A1-A6, AV twice,
    then the note's loudness on AV and AVS."""
    volume = VELOCITY * 100.0 / 127.0
    av = int(max(0.0, round(tracks["AV"]) + percent_decibel(int(volume))))
    return {
        "F": [round(tracks["F%d" % k]) for k in range(1, 7)],
        "B": [round(tracks["B%d" % k]) for k in range(1, 7)],
        "A": [round(tracks["A%d" % k]) + 14 for k in range(1, 7)],
        "AV": av,
        "AVS": av,
    }


def resonator(f, b):
    """A, B, C of a resonator; unity gain at 0 Hz."""
    r = math.exp(-math.pi * b / RATE)
    c = -r * r
    bb = 2.0 * r * math.cos(2.0 * math.pi * f / RATE)
    return 1.0 - bb - c, bb, c


def response(coefficients, z1):
    a, b, c = coefficients
    return a / (1.0 - b * z1 - c * z1 * z1)


PARALLEL_SCALE = [0.2, 0.075, 0.06, 0.04, 0.022, 0.03]


def branches(frame, hz, parallel=True):
    """Cascade and parallel outputs per unit of glottal source at hz."""
    z1 = cmath.exp(-2j * math.pi * hz / RATE)
    voicing = decibel_gain(frame["AV"] - 7) if 8 <= frame["AV"] <= 94 else 0.0
    parallel_voicing = field_gain(frame["AVS"], 1, 87) if parallel else 0.0
    cascade = voicing
    for f, b in zip(frame["F"], frame["B"]):
        cascade *= response(resonator(f, b), z1)
    gains = [field_gain(a, 1, 87) * s for a, s in zip(frame["A"], PARALLEL_SCALE)]
    terms = [g * response(resonator(f, b), z1) for g, f, b in zip(gains, frame["F"], frame["B"])]
    difference = 1.0 - z1  # F2p-F6p take the source's first difference
    par = parallel_voicing * (terms[0] - difference * (terms[1] - terms[2] + terms[3] - terms[4] + terms[5]))
    return cascade, par


def solve(matrix, vector):
    n = len(vector)
    m = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(n):
            if r != col:
                k = m[r][col] / m[col][col]
                for c in range(col, n + 1):
                    m[r][c] -= k * m[col][c]
    return [m[i][n] / m[i][i] for i in range(n)]


def discrete_all_pole(hz, power, p=ORDER, iterations=400):
    """El-Jaroudi and Makhoul's fit of an all-pole model to line spectra."""
    omega = [math.pi * h / (MODEL_RATE / 2.0) for h in hz]
    n = len(hz)
    r = [sum(pw * math.cos(i * w) for pw, w in zip(power, omega)) / n for i in range(p + 1)]
    toeplitz = [[r[abs(i - k)] for k in range(p + 1)] for i in range(p + 1)]
    # Levinson start.
    a, e = [1.0] + [0.0] * p, r[0]
    for i in range(1, p + 1):
        acc = r[i] + sum(a[j] * r[i - j] for j in range(1, i))
        k = -acc / e
        a = [a[j] + (k * a[i - j] if 0 < j < i else 0.0) for j in range(p + 1)]
        a[i] = k
        e *= 1.0 - k * k
    a = [c / math.sqrt(e) for c in a]
    inverse = [solve(toeplitz, [1.0 if j == col else 0.0 for j in range(p + 1)]) for col in range(p + 1)]
    inverse = [[inverse[col][i] for col in range(p + 1)] for i in range(p + 1)]
    for _ in range(iterations):
        h = [0.0] * (p + 1)
        for w in omega:
            big_a = sum(a[k] * cmath.exp(-1j * k * w) for k in range(p + 1))
            inv = 1.0 / big_a
            for i in range(p + 1):
                h[i] += (inv * cmath.exp(-1j * i * w)).real / n
        a = [sum(inverse[i][k] * h[k] for k in range(p + 1)) for i in range(p + 1)]
    return a


def roots(a):
    """Durand-Kerner roots of z^p + a1 z^(p-1) + ... + ap."""
    monic = [c / a[0] for c in a]
    p = len(monic) - 1
    z = [(0.4 + 0.9j) ** k for k in range(p)]
    for _ in range(2000):
        moved = 0.0
        for i in range(p):
            num = sum(c * z[i] ** (p - k) for k, c in enumerate(monic))
            den = 1.0
            for j in range(p):
                if j != i:
                    den *= z[i] - z[j]
            step = num / den
            z[i] -= step
            moved = max(moved, abs(step))
        if moved < 1e-14:
            break
    return z


def formants(frame, f0, parallel=True):
    hz = [k * f0 for k in range(1, int(TOP_HZ / f0) + 1)]
    power = [max(abs(sum(branches(frame, h, parallel))) ** 2, 1e-12) for h in hz]
    found = []
    for z in roots(discrete_all_pole(hz, power)):
        if z.imag <= 0:
            continue
        f = cmath.phase(z) * MODEL_RATE / (2.0 * math.pi)
        bw = -math.log(abs(z)) * MODEL_RATE / math.pi
        if f > 150.0 and bw < 600.0:
            found.append(f)
    return sorted(found)


def envelope_peaks(frame, parallel=True, top=5000.0):
    """The local maxima of |H| on a 1-Hz grid: the filter's own peaks."""
    mags = [abs(sum(branches(frame, float(h), parallel))) for h in range(50, int(top))]
    return [h + 50 for h in range(1, len(mags) - 1) if mags[h] > mags[h - 1] and mags[h] >= mags[h + 1]]


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    fragments = read_fragments(argv[1])
    if argv[2:] == ["--all"]:
        # One line per vowel and pitch, as the vowel test prints them.
        for pitch, f0 in PITCHES.items():
            for name, tracks in fragments.items():
                if tracks.get("kind") != 0:
                    continue
                found = formants(frame_of(tracks), f0)
                if len(found) < 2:
                    print("%-3s %s  fewer than two resonances" % (name, pitch))
                    continue
                print("%-3s %s  F1 %5.0f %+6.1f%%  F2 %5.0f %+6.1f%%" % (
                    name, pitch, found[0], 100 * (found[0] / tracks["F1"] - 1), found[1],
                    100 * (found[1] / tracks["F2"] - 1)))
        return 0
    names = argv[2:] or ["u", "i", "A"]
    for name in names:
        tracks = fragments[name]
        frame = frame_of(tracks)
        target = (tracks["F1"], tracks["F2"])
        print("%s  targets F1 %.0f F2 %.0f  frame AV=AVS %d, A1-A6 %s" % (name, target[0], target[1], frame["AV"], frame["A"]))
        for pitch, f0 in PITCHES.items():
            for label, parallel in (("cascade + parallel", True), ("cascade alone", False)):
                found = formants(frame, f0, parallel)
                if len(found) < 2:
                    print("  %s %-18s  fewer than two resonances: %s" % (pitch, label, found))
                    continue
                print("  %s %-18s  F1 %5.0f %+6.1f%%  F2 %5.0f %+6.1f%%" % (
                    pitch, label, found[0], 100 * (found[0] / target[0] - 1), found[1], 100 * (found[1] / target[1] - 1)))
        for k, f in enumerate(frame["F"][:2]):
            c, p = branches(frame, f)
            print("  at F%d %4d Hz: |cascade| %.4f  |parallel| %.4f  |sum| %.4f  phase difference %+.0f deg" % (
                k + 1, f, abs(c), abs(p), abs(c + p), math.degrees(cmath.phase(p / c)) if c else 0.0))
        print("  peaks of |H| below 5 kHz: with the parallel branch %s; cascade alone %s" % (
            envelope_peaks(frame), envelope_peaks(frame, False)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
