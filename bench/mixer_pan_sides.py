#!/usr/bin/python3
"""How far a staff panned fully left reaches the right side, as rendered.

Writes a one-staff MIDI file (a piano playing C5 for two seconds, its pan
controller at 0: fully left), renders it with cavelo-render as written,
with --no-widening, with --no-reverb, and with --dry, and prints for each
render the right channel's energy under the left's in dB (inf when the
right is silent) over the whole file.

usage: bench/mixer_pan_sides.py CAVELO_RENDER [--sine]
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave


def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def one_staff_panned_left(path):
    division = 480
    events = bytes([0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20])  # 120 a minute
    events += bytes([0x00, 0xC0, 0x00, 0x00, 0xB0, 0x0A, 0x00, 0x00, 0xB0, 0x07, 0x64])
    events += bytes([0x00, 0x90, 72, 100]) + var(4 * division) + bytes([0x80, 72, 0])
    events += bytes([0x00, 0xFF, 0x2F, 0x00])
    track = b'MTrk' + struct.pack('>I', len(events)) + events
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, division) + track)


def sides(path):
    with wave.open(path, 'rb') as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2:
            raise ValueError('%s: not 16-bit stereo' % path)
        data = w.readframes(w.getnframes())
    samples = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 4 * 4])
    left = sum(v * v for v in samples[0::2])
    right = sum(v * v for v in samples[1::2])
    return left, right


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    render = sys.argv[1]
    extra = ['--sine'] if '--sine' in sys.argv[2:] else []
    with tempfile.TemporaryDirectory(prefix='cavelo-pan-') as folder:
        score = os.path.join(folder, 'left.mid')
        one_staff_panned_left(score)
        for label, options in (('as written', []), ('--no-widening', ['--no-widening']),
                               ('--no-reverb', ['--no-reverb']), ('--dry', ['--dry'])):
            out = os.path.join(folder, 'out.wav')
            done = subprocess.run([render, score, '-o', out, '--rate', '44100', '--bits', '16'] + extra + options,
                                  capture_output=True, text=True, timeout=300)
            if done.returncode != 0:
                print('%-14s render failed: %s' % (label, done.stderr.strip()[-200:]))
                continue
            left, right = sides(out)
            under = math.inf if right == 0 else 10 * math.log10(max(left, 1) / right)
            print('%-14s right %s dB under the left' % (label, 'inf' if math.isinf(under) else '%.1f' % under))
    return 0


if __name__ == '__main__':
    sys.exit(main())
