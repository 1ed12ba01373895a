#!/usr/bin/env python3
"""Runs cavelo-render as a user does (no option but -o) on MIDI files written
here and checks what they meet:
- a loud tutti (every channel, chords at velocity 127, volume 127): no
  sample at full scale and the peak at most -1 dBFS; the file opens in
  Python's wave module; nothing printed; no partial file left beside it;
  the tail rendered until the sound has died away (below -90 dBFS);
- a fade-out (CC7 from 127 to 0 under a note held to the file's end): the
  note stays silent after the fade, through its release after the end;
- a short note with the end-of-track two measures later: the render lasts
  to the file's end (the silence after the note is the file's);
- a note panned hard left, with the master reverb or widening switched off
  (--no-reverb, --no-widening): the widening alone carries it to the right
  speaker, and the reverb alone makes it sound on after its release;
- an output that cannot be written: exit status 1 and no file.

usage: check_render_defaults.py CAVELO_RENDER WORKDIR
"""
import array
import os
import struct
import subprocess
import sys
import wave

RATE = 44100
TICKS = 4410  # a quarter at 60 bpm: one tick is ten frames


def variable(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def midi_file(events, end_s):
    track = bytearray(variable(0) + bytes([0xFF, 0x51, 3, 0x0F, 0x42, 0x40]))
    last = 0
    for t, data in sorted(events, key=lambda e: e[0]):
        tick = round(t * TICKS)
        track += variable(tick - last) + bytes(data)
        last = tick
    track += variable(round(end_s * TICKS) - last) + bytes([0xFF, 0x2F, 0])
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, TICKS) + b'MTrk' + struct.pack('>I', len(track)) + bytes(track)


def tutti():
    events = []
    for c in range(16):
        events.append((0, [0xB0 | c, 7, 127]))
        if c != 9:
            events.append((0, [0xC0 | c, [0, 48, 61, 19, 30, 56, 81, 52][c % 8]]))
        keys = [36, 38, 42, 49, 57] if c == 9 else [36 + c * 3, 48 + c * 3, 55 + c * 3, 64 + c * 3]
        for beat in range(4):
            for k in keys:
                events.append((beat * 0.5, [0x90 | c, k, 127]))
                events.append((beat * 0.5 + 0.45, [0x80 | c, k, 0]))
    return midi_file(events, 2.0)


def fade():
    # Strings held to the end of the file, faded out under them: the release
    # after the end must stay as faded as the end.
    events = [(0, [0xC0, 48]), (0, [0xB0, 7, 127]), (0, [0x90, 60, 100]), (2.5, [0x80, 60, 0])]
    for i in range(1, 21):  # 127 down to 0 over the second second
        events.append((1.0 + i * 0.05, [0xB0, 7, max(0, 127 - i * 7) if i < 20 else 0]))
    return midi_file(events, 2.5)


def read(path):
    with wave.open(path, 'rb') as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 2 and w.getframerate() == RATE, path
        data = array.array('h', w.readframes(w.getnframes()))
    if sys.byteorder != 'little':
        data.byteswap()
    return data


def render(tool, mid, wav, flags=()):
    return subprocess.run([tool, mid, '-o', wav] + list(flags), stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def switches(tool, work, failures):
    # A piano note panned hard left: only the widening's cross-feed reaches
    # the right speaker, and only the reverb rings on after the release.
    mid = os.path.join(work, 'left.mid')
    open(mid, 'wb').write(midi_file([(0, [0xC0, 0]), (0, [0xB0, 10, 0]), (0.1, [0x90, 60, 100]),
                                     (0.35, [0x80, 60, 0])], 1.5))
    heard = {}
    for flags in ((), ('--no-reverb',), ('--no-widening',), ('--no-reverb', '--no-widening')):
        wav = os.path.join(work, 'left%s.wav' % ''.join(flags))
        run = render(tool, mid, wav, flags)
        if run.returncode != 0:
            failures.append('switches %s: exit %d: %s' % (' '.join(flags), run.returncode,
                                                          run.stderr.decode(errors='replace')))
            return
        data = read(wav)
        left, right = data[0::2], data[1::2]
        peak = max(max(abs(v) for v in left), 1)
        # The last frame of the left speaker above -60 dB of its peak.
        last = max(i for i, v in enumerate(left) if abs(v) * 1000 > peak) / RATE
        heard[flags] = (peak, max(abs(v) for v in right), last)
        print('switches %-26s left peak %5d, right peak %5d, sounds to %.2f s'
              % (' '.join(flags) or '(none)', *heard[flags]))
    peak, right, _ = heard[('--no-reverb', '--no-widening')]
    if right > 1:
        failures.append('switches: with reverb and widening off the right speaker has %d' % right)
    peak, right, _ = heard[('--no-reverb',)]
    if right * 10 < peak:
        failures.append('switches: the widening alone gives the right speaker only %d of %d' % (right, peak))
    for on, off in (((), ('--no-reverb',)), (('--no-widening',), ('--no-reverb', '--no-widening'))):
        if heard[on][2] < heard[off][2] + 0.2:
            failures.append('switches: %s sounds to %.2f s, without the reverb %.2f s'
                            % (' '.join(on) or 'the default', heard[on][2], heard[off][2]))


def main(tool, work):
    os.makedirs(work, exist_ok=True)
    failures = []

    mid, wav = os.path.join(work, 'tutti.mid'), os.path.join(work, 'tutti.wav')
    open(mid, 'wb').write(tutti())
    if os.path.exists(wav):
        os.remove(wav)
    run = render(tool, mid, wav)
    if run.returncode != 0:
        failures.append('tutti: exit %d: %s' % (run.returncode, run.stderr.decode(errors='replace')))
    else:
        if run.stdout or run.stderr:
            failures.append('tutti: printed %r %r' % (run.stdout[:200], run.stderr[:200]))
        left = [f for f in os.listdir(work) if f.startswith('tutti.wav.')]
        if left:
            failures.append('tutti: left beside the output: %s' % left)
        data = read(wav)
        peak = max(abs(v) for v in data)
        full = sum(1 for v in data if v >= 32767 or v <= -32768)
        print('tutti: peak %d (%.2f dBFS), %d samples at full scale, %.2f s'
              % (peak, 20 * __import__('math').log10(max(peak, 1) / 32768), full, len(data) / 2 / RATE))
        if full or peak > 32768 * 10 ** (-1 / 20):
            failures.append('tutti: peak %d above -1 dBFS or %d samples at full scale' % (peak, full))
        # The render stops once a whole 5 ms slot is below -90 dBFS.
        end = data[-2 * RATE // 200:]
        if max(abs(v) for v in end) > 1:
            failures.append('tutti: the render stopped while it still sounded (%d)' % max(abs(v) for v in end))
        if len(data) / 2 / RATE > 2.0 + 30:
            failures.append('tutti: a tail of %.1f s' % (len(data) / 2 / RATE - 2.0))

    mid, wav = os.path.join(work, 'fade.mid'), os.path.join(work, 'fade.wav')
    open(mid, 'wb').write(fade())
    run = render(tool, mid, wav)
    if run.returncode != 0:
        failures.append('fade: exit %d' % run.returncode)
    else:
        data = read(wav)
        before = max(abs(v) for v in data[2 * int(0.5 * RATE):2 * int(0.9 * RATE)])
        after = max(abs(v) for v in data[2 * int(2.05 * RATE):])
        print('fade: peak %d before the fade, %d after it' % (before, after))
        # The reverb's tail of the note before the fade may linger; a volume
        # that came back would stand near the level before the fade.
        if before < 1000 or after * 20 > before:
            failures.append('fade: %d before the fade-out, %d after it (the volume came back)' % (before, after))

    # At 60 bpm a 4/4 measure is 4 s: the end-of-track falls on the second bar line.
    mid, wav = os.path.join(work, 'silence.mid'), os.path.join(work, 'silence.wav')
    open(mid, 'wb').write(midi_file([(0, [0xC0, 0]), (0, [0x90, 60, 100]), (0.25, [0x80, 60, 0])], 8.0))
    run = render(tool, mid, wav)
    if run.returncode != 0:
        failures.append('trailing silence: exit %d' % run.returncode)
    else:
        seconds = len(read(wav)) / 2 / RATE
        print('trailing silence: %.2f s for a file of 8 s' % seconds)
        if not 8.0 <= seconds < 9.0:
            failures.append('trailing silence: %.2f s rendered for a file of 8 s' % seconds)

    switches(tool, work, failures)

    bad = os.path.join(work, 'no-such-folder', 'x.wav')
    run = render(tool, os.path.join(work, 'fade.mid'), bad)
    if run.returncode != 1 or os.path.exists(os.path.dirname(bad)):
        failures.append('unwritable output: exit %d' % run.returncode)

    for f in failures:
        print('FAIL ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
