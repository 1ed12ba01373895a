#!/usr/bin/env python3
"""Onsets after silence in a mono 16-bit WAV (a sung staff's track): every
place where sound starts after at least 50 ms below -70 dBFS, with how far
its first 5 ms rise above a straight 5 ms ramp to the level it reaches in
its first 30 ms. A click is an onset whose rise beats the ramp by more
than 6 dB.

onsets.py TRACK.wav [...]"""
import math
import sys
import wave
from array import array

SILENT = 32768 * 10 ** (-70 / 20)


def onsets(samples, rate):
    quiet = int(0.05 * rate)
    run = quiet  # the track's start is a pause
    found = []
    for i, s in enumerate(samples):
        if abs(s) <= SILENT:
            run += 1
            continue
        if run >= quiet:
            found.append(i)
        run = 0
    return found


def steepness_db(samples, rate, at):
    """How much louder the onset's first 5 ms are than a 5 ms ramp, in dB
    (the worst millisecond)."""
    level = max(abs(s) for s in samples[at:at + int(0.03 * rate)]) or 1
    worst = -100.0
    ms = rate // 1000
    for k in range(1, 5):
        reached = max(abs(s) for s in samples[at:at + k * ms]) or 1
        allowed = level * k / 5.0
        worst = max(worst, 20 * math.log10(reached / allowed))
    return worst, 20 * math.log10(level / 32768)


def main(paths):
    clicks = total = 0
    for path in paths:
        with wave.open(path) as w:
            rate = w.getframerate()
            samples = array('h', w.readframes(w.getnframes()))
        for at in onsets(samples, rate):
            excess, level = steepness_db(samples, rate, at)
            total += 1
            click = excess > 6
            clicks += click
            print('%s %8.3f s  level %6.1f dBFS  above a 5 ms ramp by %5.1f dB%s' %
                  (path, at / rate, level, excess, '  CLICK' if click else ''))
    print('%d of %d onsets after silence steeper than a 5 ms ramp' % (clicks, total))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
