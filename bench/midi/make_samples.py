#!/usr/bin/env python3
"""Writes the MIDI files the peer comparison plays: a General MIDI song in
format 0 and the same song in format 1, about two minutes each, with
program and bank changes, drums on channel 10, running status, tempo and
time signature changes, controllers, pitch bends and overlapping notes.

    make_samples.py OUTDIR
"""
import random
import struct
import sys
from pathlib import Path


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def song(seed):
    """Events (tick, order, channel-or-None, bytes) of one song at 480 ticks a quarter."""
    rnd = random.Random(seed)
    ev = []
    ev.append((0, 0, None, b'\xff\x51\x03' + struct.pack('>I', 500000)[1:]))
    ev.append((0, 0, None, b'\xff\x58\x04\x04\x02\x18\x08'))
    ev.append((0, 0, None, b'\xff\x03\x09Peer song'))
    bars = 60
    quarter = 480
    bar = 4 * quarter
    ev.append((32 * bar, 0, None, b'\xff\x51\x03' + struct.pack('>I', 545454)[1:]))
    ev.append((48 * bar, 0, None, b'\xff\x58\x04\x03\x02\x18\x08'))
    parts = [(0, 0, 0, 60, 72), (1, 32, 0, 36, 48), (2, 48, 8, 55, 79), (3, 73, 0, 65, 84)]
    for channel, program, bank, low, high in parts:
        ev.append((0, 1, channel, bytes([0xB0 | channel, 0, bank])))
        ev.append((0, 1, channel, bytes([0xC0 | channel, program])))
        ev.append((0, 1, channel, bytes([0xB0 | channel, 7, 100])))
        ev.append((0, 1, channel, bytes([0xB0 | channel, 10, 20 + 30 * channel])))
        t = 0
        while t < bars * bar:
            length = rnd.choice([quarter // 2, quarter, quarter, 2 * quarter])
            pitch = rnd.randint(low, high)
            velocity = rnd.randint(60, 110)
            ev.append((t, 3, channel, bytes([0x90 | channel, pitch, velocity])))
            ev.append((t + length, 2, channel, bytes([0x90 | channel, pitch, 0])))  # running status note-off
            if channel == 0 and rnd.random() < 0.2:  # a chord tone
                ev.append((t, 3, channel, bytes([0x90 | channel, pitch - 4, velocity])))
                ev.append((t + length, 2, channel, bytes([0x80 | channel, pitch - 4, 64])))
            if channel == 3 and rnd.random() < 0.1:  # a bend during the note
                ev.append((t + length // 2, 1, channel, bytes([0xE0 | channel, 0, 0x50])))
                ev.append((t + length - 1, 1, channel, bytes([0xE0 | channel, 0, 0x40])))
            t += length
        ev.append((16 * bar, 1, channel, bytes([0xB0 | channel, 11, 90])))
        ev.append((0, 1, 9, bytes([0xC9, 0])))
    t = 0
    while t < bars * bar:
        for key, every in ((36, 2 * quarter), (38, 2 * quarter), (42, quarter // 2)):
            offset = quarter if key == 38 else 0
            if (t - offset) % every == 0 and t >= offset:
                ev.append((t, 3, 9, bytes([0x99, key, 100])))
                ev.append((t + 60, 2, 9, bytes([0x89, key, 0])))
        t += quarter // 2
    return ev


def track_bytes(events):
    events = sorted(events, key=lambda e: (e[0], e[1]))
    out = bytearray()
    now = 0
    status = None
    for tick, _, _, data in events:
        out += vlq(tick - now)
        now = tick
        if data[0] < 0xF0 and data[0] == status:
            out += data[1:]
        else:
            out += data
            status = data[0] if data[0] < 0xF0 else status
    out += b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(out)) + bytes(out)


def main(outdir):
    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)
    events = song(21)
    zero = b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + track_bytes(events)
    (outdir / 'peer-format0.mid').write_bytes(zero)
    conductor = [e for e in events if e[2] is None]
    channels = sorted({e[2] for e in events if e[2] is not None})
    tracks = [track_bytes(conductor)] + [track_bytes([e for e in events if e[2] == c]) for c in channels]
    one = b'MThd' + struct.pack('>IHHH', 6, 1, len(tracks), 480) + b''.join(tracks)
    (outdir / 'peer-format1.mid').write_bytes(one)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else '.')
