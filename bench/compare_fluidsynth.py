#!/usr/bin/env python3
"""Per-note levels and onsets of our synthesizer against FluidSynth, both
playing the same notes from the same General MIDI SoundFont (reverb and
chorus off). Ours: the SoundFont converted by cavelo-sdbmake and rendered by
cavelo-basenotes; FluidSynth: a MIDI file of the same notes rendered with
`fluidsynth -F`. Levels are compared after removing the median difference
(the two programs' overall gains differ); onsets in frames, against one
220-frame chunk.

usage: bench/compare_fluidsynth.py BUILD_DIR [SF2]
"""
import array
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

SPACING_FRAMES = 330 * 220  # as cavelo-basenotes
HELD_FRAMES = 200 * 220
NOTES = [(0, 60), (0, 72), (2400, 52), (2400, 64), (4800, 60), (4800, 67), (5600, 72), (6100, 60),
         (7300, 76), (1900, 60), (20036, 36), (20038, 38), (20042, 42), (20049, 49), (20056, 56)]


def midi_file(notes):
    # 4410 ticks a quarter at 60 bpm: one tick is ten frames at 44100 Hz.
    events = bytearray()
    last = 0

    def put(tick, data):
        nonlocal last
        delta = tick - last
        last = tick
        var = [delta & 0x7F]
        delta >>= 7
        while delta:
            var.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        events.extend(bytes(var) + bytes(data))

    put(0, [0xFF, 0x51, 3, 0x0F, 0x42, 0x40])
    for i, (code, key) in enumerate(notes):
        start = i * SPACING_FRAMES // 10
        if code >= 20000:
            channel = 9
        else:
            channel = 0
            put(start, [0xC0, code // 100])
        put(start, [0x90 | channel, key, 127])
        put(start + HELD_FRAMES // 10, [0x80 | channel, key, 0])
    put(len(notes) * SPACING_FRAMES // 10, [0xFF, 0x2F, 0])
    track = b'MTrk' + struct.pack('>I', len(events)) + bytes(events)
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, 4410) + track


def channels(path):
    with wave.open(path, 'rb') as w:
        assert w.getsampwidth() == 2 and w.getframerate() == 44100 and w.getnchannels() == 2, path
        data = array.array('h', w.readframes(w.getnframes()))
        return data[0::2], data[1::2]


def measure(stereo, count):
    """Per note: the onset (first frame within 20 dB of the note's peak) and
    the RMS level of both channels together over the held part, in dBFS."""
    left, right = stereo
    out = []
    for i in range(count):
        span = slice(i * SPACING_FRAMES, (i + 1) * SPACING_FRAMES)
        l, r = left[span], right[span]
        peak = max(max((abs(v) for v in l), default=0), max((abs(v) for v in r), default=0))
        if peak == 0:
            out.append((None, None))
            continue
        onset = next(j for j in range(len(l)) if max(abs(l[j]), abs(r[j])) >= 0.1 * peak)
        body = range(onset, min(onset + HELD_FRAMES, len(l)))
        energy = sum(l[j] * l[j] + r[j] * r[j] for j in body) / (2 * len(body))
        out.append((onset, 10 * math.log10(energy / 32768 ** 2 + 1e-20)))
    return out


def main():
    build = sys.argv[1]
    sf2 = sys.argv[2] if len(sys.argv) > 2 else '/usr/share/sounds/sf2/TimGM6mb.sf2'
    tools = os.path.join(build, 'app', 'Cavelo Player')  # the tools are built into the application folder
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([os.path.join(tools, 'cavelo-sdbmake'), '--sf2', sf2, '-o', os.path.join(tmp, 'Velk.sdb')],
                       check=True, stdout=subprocess.DEVNULL)
        ours_wav = os.path.join(tmp, 'ours.wav')
        subprocess.run([os.path.join(tools, 'cavelo-basenotes'), tmp, ours_wav] + ['%d:%d' % n for n in NOTES],
                       check=True)
        mid = os.path.join(tmp, 'notes.mid')
        open(mid, 'wb').write(midi_file(NOTES))
        fluid_wav = os.path.join(tmp, 'fluid.wav')
        subprocess.run(['fluidsynth', '-ni', '-q', '-R', '0', '-C', '0', '-g', '1.0', '-r', '44100',
                        '-F', fluid_wav, sf2, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ours = measure(channels(ours_wav), len(NOTES))
        fluid = measure(channels(fluid_wav), len(NOTES))
    diffs = [o[1] - f[1] for o, f in zip(ours, fluid) if o[1] is not None and f[1] is not None]
    offset = sorted(diffs)[len(diffs) // 2] if diffs else 0.0
    print('%-6s %-4s %9s %9s %8s %9s' % ('code', 'key', 'ours dB', 'fluid dB', 'level Δ', 'onset Δ'))
    worst_level = worst_onset = 0.0
    for (code, key), o, f in zip(NOTES, ours, fluid):
        if o[1] is None or f[1] is None:
            print('%-6d %-4d %9s %9s' % (code, key, 'silent' if o[1] is None else '%.1f' % o[1],
                                          'silent' if f[1] is None else '%.1f' % f[1]))
            continue
        level = o[1] - f[1] - offset
        onset = o[0] - f[0]
        worst_level = max(worst_level, abs(level))
        worst_onset = max(worst_onset, abs(onset))
        print('%-6d %-4d %9.1f %9.1f %+8.1f %+9d' % (code, key, o[1], f[1], level, onset))
    print('overall gain difference %.1f dB; largest level deviation %.1f dB; largest onset difference %d frames'
          ' (one chunk is 220)' % (offset, worst_level, worst_onset))


if __name__ == '__main__':
    main()
