#!/usr/bin/env python3
"""The keys the keyboard panel lights against those MuseScore 3 sounds for
the same file at the same play times.

The panel lights exactly the notes cavelo-trace prints as sounding (the
end-to-end check holds it to that on a real file); MuseScore 3's piano
keyboard lights the notes its playback sounds, which its MIDI export
carries. Both are sampled every STEP seconds over the first SECONDS of each
file, drums left out (MuseScore's keyboard shows pitched staves); a time
within TOLERANCE of a note starting or ending in either is left out. The
file's own notes are the third column: each player beside what the file says.

usage: compare_keyboard_musescore.py CAVELO_TRACE [FILE.mid ...]
       (by default Debian's planetblupi-music-midi files)
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

STEP = 0.25
SECONDS = 60.0
TOLERANCE = 0.015
CHUNK = 220 / 44100  # seconds of one chunk at 44 100 Hz


def read_var(data, at):
    n = 0
    while True:
        b = data[at]
        at += 1
        n = (n << 7) | (b & 0x7F)
        if not b & 0x80:
            return n, at


def midi_notes(path):
    """[(start s, end s, pitch)] of every pitched note (channel 10 left out)."""
    data = open(path, 'rb').read()
    header = struct.unpack('>I', data[4:8])[0]
    _, count, division = struct.unpack('>HHH', data[8:14])
    at = 8 + header
    events, tempos = [], [(0, 500000)]
    for _ in range(count):
        length = struct.unpack('>I', data[at + 4:at + 8])[0]
        body, at = data[at + 8:at + 8 + length], at + 8 + length
        i, tick, status = 0, 0, 0
        while i < len(body):
            delta, i = read_var(body, i)
            tick += delta
            if body[i] & 0x80:
                status = body[i]
                i += 1
            if status == 0xFF:
                kind = body[i]
                n, i = read_var(body, i + 1)
                if kind == 0x51:
                    tempos.append((tick, int.from_bytes(body[i:i + 3], 'big')))
                i += n
            elif status in (0xF0, 0xF7):
                n, i = read_var(body, i)
                i += n
            else:
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                kind, channel = status & 0xF0, status & 0x0F
                if kind in (0x80, 0x90) and channel != 9:
                    on = kind == 0x90 and body[i + 1] > 0
                    events.append((tick, on, channel, body[i]))
                i += size
    tempos.sort()

    def seconds(tick):
        s, last, tempo = 0.0, 0, 500000
        for t, value in tempos:
            if t >= tick:
                break
            s += (t - last) * tempo / division / 1e6
            last, tempo = t, value
        return s + (tick - last) * tempo / division / 1e6

    notes, open_notes = [], {}
    for tick, on, channel, pitch in sorted(events, key=lambda e: (e[0], e[1])):
        key = (channel, pitch)
        if on:
            open_notes.setdefault(key, []).append(seconds(tick))
        elif open_notes.get(key):
            notes.append((open_notes[key].pop(0), seconds(tick), pitch))
    return notes


def trace_notes(tracer, path):
    out = subprocess.run([tracer, path, '--channels'], capture_output=True, text=True, timeout=600).stdout
    drums, latency, starts, notes = set(), 0.0, {}, []
    for line in out.splitlines():
        w = line.split()
        if line.startswith('# latency'):
            latency = float(w[2]) / 1000
        elif line.startswith('# staff') and 'channel' in w and w[w.index('channel') + 1] == '9':
            drums.add(int(w[2]))
        elif len(w) == 5 and not line.startswith('#') and int(w[1]) not in drums:
            key, t = (int(w[1]), int(w[3])), int(w[0]) * CHUNK - latency
            if w[2] == 'on':
                starts.setdefault(key, []).append(t)
            elif starts.get(key):
                notes.append((starts[key].pop(0), t, key[1]))
    return notes


def sounding(notes, t):
    return {p for s, e, p in notes if s <= t < e}


def near_event(notes, t):
    return any(abs(s - t) < TOLERANCE or abs(e - t) < TOLERANCE for s, e, _ in notes)


def main():
    if len(sys.argv) < 2 or not shutil.which('mscore3'):
        print(__doc__)
        sys.exit(2)
    tracer = sys.argv[1]
    files = sys.argv[2:] or sorted(glob.glob('/usr/share/planetblupi/music/*.mid'))
    pairs = (('ours', 'MuseScore'), ('ours', 'file'), ('MuseScore', 'file'))
    totals = {pair: [0, 0] for pair in pairs}
    with tempfile.TemporaryDirectory(prefix='cavelo-mscore-') as tmp:
        for path in files:
            exported = os.path.join(tmp, 'out.mid')
            env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
            subprocess.run(['mscore3', '-o', exported, path], env=env, capture_output=True, timeout=300)
            notes = {'ours': trace_notes(tracer, path), 'MuseScore': midi_notes(exported), 'file': midi_notes(path)}
            line = []
            for a, b in pairs:
                same = n = 0
                differences = []
                t = STEP
                while t < SECONDS:
                    if not near_event(notes[a], t) and not near_event(notes[b], t):
                        x, y = sounding(notes[a], t), sounding(notes[b], t)
                        n += 1
                        same += x == y
                        if x != y and len(differences) < 2:
                            differences.append((round(t, 2), sorted(x - y), sorted(y - x)))
                    t += STEP
                totals[(a, b)][0] += same
                totals[(a, b)][1] += n
                line.append('%s/%s %d of %d %s' % (a, b, same, n, differences))
            print('%s: %s' % (os.path.basename(path), '; '.join(line)))
    for (a, b), (same, n) in totals.items():
        print('all, %s against %s: the same keys at %d of %d times (%.1f %%)' % (a, b, same, n,
                                                                                100.0 * same / max(1, n)))

if __name__ == '__main__':
    main()
