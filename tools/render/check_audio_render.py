#!/usr/bin/env python3
"""Renders audio files through cavelo-render and checks what a listener
hears against the file's own samples:
- a stereo file: each channel on its own side (the other side's signal
  kept out), at one gain for both, with a residue of a few steps, and the
  render as long as the file (not padded to a whole bar);
- a mono 8-bit file (offset bytes) at another rate: heard at its level,
  the same on both sides;
- the same file under a name no reader knows: the same render.

usage: check_audio_render.py CAVELO_RENDER
"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

FAILURES = []


def check(ok, text):
    if not ok:
        FAILURES.append(text)
        print("FAIL: " + text)


def write_wav(path, rate, width, channels):
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(width)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(len(channels[0])):
            for c in channels:
                if width == 1:
                    frames.append(c[i] + 128)
                else:
                    frames += int(c[i]).to_bytes(2, "little", signed=True)
        w.writeframes(bytes(frames))


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, "the render is 16-bit"
        n, ch = w.getnframes(), w.getnchannels()
        samples = array.array("h", w.readframes(n))
        return w.getframerate(), [samples[c::ch] for c in range(ch)]


def render(tool, source, out):
    run = subprocess.run([tool, "--sine", source, "-o", out], capture_output=True, text=True, timeout=120)
    check(run.returncode == 0, "%s: exit %d: %s" % (source, run.returncode, run.stderr.strip()))
    return read_wav(out) if run.returncode == 0 else (0, [[], []])


def dot(a, b, n):
    return sum(a[i] * b[i] for i in range(n))


def main():
    tool = sys.argv[1]
    work = tempfile.mkdtemp(prefix="audio-render-")
    try:
        rate = 44100
        frames = rate * 3 // 10  # 0.3 s: not a whole bar at any tempo a score starts with
        left = [round(8000 * math.sin(2 * math.pi * 441 * i / rate)) for i in range(frames)]
        right = [round(6000 * math.sin(2 * math.pi * 661.5 * i / rate + 1)) for i in range(frames)]
        stereo = os.path.join(work, "stereo.wav")
        write_wav(stereo, rate, 2, [left, right])
        out_rate, out = render(tool, stereo, os.path.join(work, "stereo-out.wav"))
        if out_rate:
            check(out_rate == rate, "stereo: rendered at %d Hz" % out_rate)
            seconds = len(out[0]) / out_rate
            check(abs(seconds - 0.3) <= 0.010, "stereo: %.3f s rendered of a 0.3 s file" % seconds)
            n = min(frames, len(out[0]))
            gains = []
            for side, (own, other) in enumerate([(left, right), (right, left)]):
                gain = dot(out[side], own, n) / dot(own, own, n)
                leak = dot(out[side], other, n) / dot(other, other, n)
                residue = math.sqrt(sum((out[side][i] - gain * own[i]) ** 2 for i in range(n)) / n)
                gains.append(gain)
                check(0.5 < gain < 2, "stereo side %d: gain %.3f" % (side, gain))
                check(abs(leak) < 0.01, "stereo side %d: the other channel comes through at %.3f" % (side, leak))
                check(residue < 4, "stereo side %d: %.1f steps RMS beside the file's samples" % (side, residue))
            check(abs(gains[0] - gains[1]) < 0.01, "stereo: sides at gains %.3f and %.3f" % tuple(gains))

        mono_rate = 22050
        tone = [round(60 * math.sin(2 * math.pi * 300 * i / mono_rate)) for i in range(mono_rate // 5)]
        mono = os.path.join(work, "mono8.wav")
        write_wav(mono, mono_rate, 1, [tone])
        out_rate, out = render(tool, mono, os.path.join(work, "mono-out.wav"))
        if out_rate:
            seconds = len(out[0]) / out_rate
            check(abs(seconds - 0.2) <= 0.010, "mono: %.3f s rendered of a 0.2 s file" % seconds)
            # 60 steps of 128 at the stereo file's gain, not the full scale
            # that reading offset bytes as signed gives.
            peak = max(abs(v) for v in out[0])
            check(2000 < peak < 25000, "mono: peak %d" % peak)
            # Centred: the same on both sides, within the pan law's step.
            n = len(out[0])
            ratio = dot(out[1], out[0], n) / dot(out[0], out[0], n)
            check(abs(ratio - 1) < 0.01, "mono: the right side at %.3f times the left" % ratio)

        misnamed = os.path.join(work, "stereo.bin")
        shutil.copy(stereo, misnamed)
        first = read_wav(os.path.join(work, "stereo-out.wav"))
        again = render(tool, misnamed, os.path.join(work, "misnamed-out.wav"))
        check(first == again, "a WAV file named .bin renders otherwise")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
