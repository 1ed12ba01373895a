#!/usr/bin/env python3
"""Compares the MIDI import with its peers on the same files.

For each MIDI file:
- the notes per channel that `midicsv` lists (note-ons of velocity above 0)
  against the notes per channel that `cavelo-trace` plays (the channel of a
  staff read from its instrument's "[ChN]" name in `cavelo-dump`; drum
  staves are the drum channel's);
- the onsets: every note-on's time through the file's tempo map against
  the chunk in which the trace starts a note of that pitch and channel
  (within one chunk; drum notes by onset only);
- the played length: the last note event of the trace (220-frame chunks at
  44.1 kHz) against the length of FluidSynth's rendering of the file (the
  same SoundFont, its reverb and chorus off), with FluidSynth's release tail
  of silence cut;
- FluidSynth's real-time factor and peak memory, and cavelo-render's when
  that tool exists.

    compare_peers.py BUILD_DIR SOUNDFONT FILE...
"""
import re
import os
import subprocess
import sys
import tempfile
import time
import wave
from collections import Counter
from pathlib import Path

CHUNK_SECONDS = 220 / 44100


def midicsv_notes(path):
    """Note counts per channel, and every note-on as (seconds, channel, pitch) through the tempo map."""
    counts = Counter()
    proc = subprocess.run(['midicsv', str(path)], capture_output=True, text=True, errors='replace')
    if proc.returncode != 0:
        return None, None
    out = proc.stdout
    division, tempos, ons = 480, [], []
    for line in out.splitlines():
        f = [x.strip() for x in line.split(',')]
        if len(f) >= 6 and f[2] == 'Header':
            division = int(f[5])
        elif len(f) >= 4 and f[2] == 'Tempo':
            tempos.append((int(f[1]), int(f[3])))
        elif len(f) >= 6 and f[2] == 'Note_on_c' and int(f[5]) > 0:
            counts[int(f[3]) + 1] += 1
            ons.append((int(f[1]), int(f[3]) + 1, int(f[4])))
    tempos.sort()

    def seconds(tick):
        total, last_tick, micro = 0.0, 0, 500000
        for t, m in tempos:
            if t >= tick:
                break
            total += (t - last_tick) * micro / division / 1e6
            last_tick, micro = t, m
        return total + (tick - last_tick) * micro / division / 1e6

    return counts, [(seconds(t), c, p) for t, c, p in ons]


def onsets_match(peer_ons, our_ons):
    """How many of the file's note-ons the trace plays at their chunk (within one) and pitch, per channel."""
    wanted = Counter()
    for sec, channel, pitch in peer_ons:
        wanted[(channel, None if channel == 10 else pitch, round(sec / CHUNK_SECONDS))] += 1
    missed = 0
    played = Counter(our_ons)
    for (channel, pitch, chunk), n in wanted.items():
        for _ in range(n):
            for c in (chunk, chunk - 1, chunk + 1):
                if played[(channel, pitch, c)] > 0:
                    played[(channel, pitch, c)] -= 1
                    break
            else:
                missed += 1
    return sum(wanted.values()) - missed, sum(wanted.values())


def cavelo_counts_and_length(build, path):
    dump = subprocess.run([str(build / 'tools/dump/cavelo-dump'), str(path)], capture_output=True, text=True,
                          errors='replace', check=True).stdout
    names, channel_of_staff = {}, {}
    staff = None
    for line in dump.splitlines():
        m = re.match(r'    instrument (\d+) name "(.*)" transposition', line)
        if m:
            names[int(m.group(1))] = m.group(2)
        m = re.match(r'  staff (\d+) id \d+ kind (\d+)', line)
        if m:
            staff = (int(m.group(1)) - 1, int(m.group(2)))
        m = re.match(r'    instrument (\d+) play', line)
        if m and staff is not None:
            index, kind = staff
            found = re.search(r'\[Ch(\d+)\]$', names.get(int(m.group(1)), ''))
            channel_of_staff[index] = 10 if kind == 2 else int(found.group(1)) if found else 0
            staff = None
    trace = subprocess.run([str(build / 'tools/trace/cavelo-trace'), str(path)], capture_output=True, text=True,
                           check=True).stdout
    counts = Counter()
    ons = []
    last = 0
    for line in trace.splitlines():
        f = line.split()
        if len(f) >= 4:
            last = max(last, int(f[0]))
            if f[2] == 'on':
                channel = channel_of_staff.get(int(f[1]), 0)
                counts[channel] += 1
                ons.append((channel, None if channel == 10 else int(f[3]), int(f[0])))
    return counts, ons, (last + 1) * CHUNK_SECONDS


def run_measured(command):
    """Return code, wall seconds and the command's own peak resident memory in KiB."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss


def sounding_length(wav_path):
    with wave.open(str(wav_path)) as w:
        frames = w.readframes(w.getnframes())
        width, channels, rate = w.getsampwidth(), w.getnchannels(), w.getframerate()
    step = width * channels
    last = 0
    for i in range(0, len(frames) - step + 1, step):
        sample = int.from_bytes(frames[i:i + width], 'little', signed=True)
        if abs(sample) > 64:
            last = i // step
    return (last + 1) / rate, len(frames) // step / rate


def main(build, soundfont, files):
    build = Path(build)
    render = build / 'tools/render/cavelo-render'
    for path in map(Path, files):
        print(f'== {path.name}')
        peer, peer_ons = midicsv_notes(path)
        if peer is None:
            print('  midicsv refuses the file')
            continue
        ours, our_ons, played = cavelo_counts_and_length(build, path)
        for channel in sorted(set(peer) | set(ours)):
            mark = 'equal' if peer[channel] == ours[channel] else 'DIFFERENT'
            print(f'  channel {channel:2d}: midicsv {peer[channel]:6d}  cavelo {ours[channel]:6d}  {mark}')
        matched, total_notes = onsets_match(peer_ons, our_ons)
        print(f'  onsets: {matched} of {total_notes} notes play at the chunk (within one) and pitch the file gives')
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / 'fluid.wav'
            rc, seconds, peak = run_measured(['fluidsynth', '-ni', '-q', '-R', '0', '-C', '0', '-g', '0.5',
                                              '-r', '44100', '-F', str(out), str(soundfont), str(path)])
            if rc != 0 or not out.exists():
                print('  fluidsynth failed')
                continue
            sounding, total = sounding_length(out)
        print(f'  length: cavelo {played:.2f} s, fluidsynth {sounding:.2f} s sounding ({total:.2f} s rendered), '
              f'difference {100 * abs(played - sounding) / sounding:.2f} %')
        print(f'  fluidsynth: {seconds:.2f} s wall, real-time factor {total / seconds:.1f}x, peak {peak / 1024:.1f} MiB')
        if render.exists():
            rc, seconds, peak = run_measured([str(render), str(path), '-o', '/dev/null'])
            print(f'  cavelo-render: {seconds:.2f} s wall, real-time factor {played / seconds:.1f}x, '
                  f'ratio {total / seconds / (played / seconds):.2f}')
        else:
            print('  cavelo-render: not built (the synthesizer is not in the tree yet)')


if __name__ == '__main__':
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
