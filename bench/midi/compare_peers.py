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
- the rendering: cavelo-render (with the sound base built from the same
  SoundFont, `--base`) against FluidSynth's WAV: the sounding length of
  each, the onsets heard in each (rises of the log energy per 220-frame chunk,
  aligned by their best correlation: the lag says how far cavelo's onsets
  lie from FluidSynth's), and the real-time factor and peak memory of each and
  their ratio, by wall seconds and by CPU seconds.

    compare_peers.py BUILD_DIR SOUNDFONT FILE...

BUILD_DIR should be a Release build: a sanitised build times the sanitiser.
"""
import math
import re
import os
import struct
import subprocess
import sys
import tempfile
import time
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
    dump = subprocess.run([str(build / 'app/Cavelo Player/cavelo-dump'), str(path)], capture_output=True, text=True,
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
    trace = subprocess.run([str(build / 'app/Cavelo Player/cavelo-trace'), str(path)], capture_output=True, text=True,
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
    """Return code, wall seconds, CPU seconds (user and system) and the
    command's own peak resident memory in KiB.

    GNU time measures the peak when it is there: a child forked from this
    script keeps the script's (large) peak in its own rusage across exec.
    On a loaded machine the CPU seconds are the steadier measure.
    """
    with tempfile.NamedTemporaryFile(suffix='.time') as note:
        timed = (['/usr/bin/time', '-f', '%M %U %S', '-o', note.name] + command
                 if os.path.exists('/usr/bin/time') else command)
        start = time.perf_counter()
        proc = subprocess.Popen(timed, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        peak, cpu = usage.ru_maxrss, usage.ru_utime + usage.ru_stime
        if timed is not command:
            fields = Path(note.name).read_text().split()
            if len(fields) >= 3:
                peak, cpu = int(fields[-3]), float(fields[-2]) + float(fields[-1])
    return os.waitstatus_to_exitcode(status), seconds, cpu, peak


def read_mono(wav_path):
    """The first channel as 16-bit-scaled integers, and the rate (plain PCM or the extensible form)."""
    data = Path(wav_path).read_bytes()
    channels, rate, bits, pcm = 1, 44100, 16, b''
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b'fmt ':
            _, channels, rate, _, _, bits = struct.unpack('<HHIIHH', body[:16])
        elif tag == b'data':
            pcm = body
        pos += 8 + size + (size & 1)
    width = bits // 8
    step = width * channels
    shift = 8 * (width - 2)
    samples = []
    for i in range(0, len(pcm) - step + 1, step):
        v = int.from_bytes(pcm[i:i + width], 'little', signed=width > 1)
        if width == 1:
            v = (v - 128) << 8
        samples.append(v >> shift if shift > 0 else v)
    return samples, rate


def sounding_length(wav_path):
    samples, rate = read_mono(wav_path)
    last = 0
    for i, v in enumerate(samples):
        if abs(v) > 64:
            last = i
    return (last + 1) / rate, len(samples) / rate


def onset_strength(wav_path):
    """Per 220-frame chunk: how much the log energy rises over the chunk before (0 when it falls)."""
    samples, rate = read_mono(wav_path)
    size = max(1, round(CHUNK_SECONDS * rate))
    energy = [math.log10(1.0 + sum(v * v for v in samples[i:i + size]) / size) for i in range(0, len(samples), size)]
    return [max(0.0, energy[k] - energy[k - 1]) for k in range(1, len(energy))]


def onset_alignment(a, b, max_lag=40):
    """The lag (chunks, b later than a when positive) at which the onset strengths correlate best, and that correlation."""
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    mean_a, mean_b = sum(a) / n, sum(b) / n
    a = [x - mean_a for x in a]
    b = [x - mean_b for x in b]
    norm = math.sqrt(sum(x * x for x in a) * sum(x * x for x in b)) or 1.0
    best = (0, -1.0)
    for lag in range(-max_lag, max_lag + 1):
        r = sum(a[k] * b[k + lag] for k in range(max(0, -lag), min(n, n - lag))) / norm
        if r > best[1]:
            best = (lag, r)
    return best


def main(build, soundfont, files):
    build = Path(build)
    render = build / 'app/Cavelo Player/cavelo-render'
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
            rc, fluid_seconds, fluid_cpu, fluid_peak = run_measured(['fluidsynth', '-ni', '-q', '-R', '0', '-C', '0', '-g', '0.5',
                                                          '-r', '44100', '-F', str(out), str(soundfont), str(path)])
            if rc != 0 or not out.exists():
                print('  fluidsynth failed')
                continue
            sounding, total = sounding_length(out)
            fluid_onsets = onset_strength(out)
            ours_wav = Path(tmp) / 'cavelo.wav'
            rendered = None
            if render.exists():
                base = build / 'app/Cavelo Player/ZAZurod'
                command = [str(render), str(path), '-o', str(ours_wav), '--rate', '44100', '--bits', '16']
                if (base / 'Velk.sdb').exists():
                    command += ['--base', str(base)]
                rc, our_seconds, our_cpu, our_peak = run_measured(command)
                if rc == 0 and ours_wav.exists():
                    our_sounding, our_total = sounding_length(ours_wav)
                    rendered = (our_seconds, our_cpu, our_peak, our_sounding, our_total, onset_strength(ours_wav))
        print(f'  length: cavelo trace {played:.2f} s, fluidsynth {sounding:.2f} s sounding ({total:.2f} s rendered), '
              f'difference {100 * abs(played - sounding) / sounding:.2f} %')
        fluid_rtf = total / fluid_seconds
        fluid_cpu_rtf = total / max(fluid_cpu, 1e-6)
        print(f'  fluidsynth: {fluid_seconds:.2f} s wall ({fluid_cpu:.2f} s CPU), real-time factor {fluid_rtf:.1f}x '
              f'({fluid_cpu_rtf:.1f}x by CPU), peak {fluid_peak / 1024:.1f} MiB')
        if rendered is None:
            print('  cavelo-render: not built or failed')
            continue
        our_seconds, our_cpu, our_peak, our_sounding, our_total, our_onsets = rendered
        our_rtf = our_total / our_seconds
        our_cpu_rtf = our_total / max(our_cpu, 1e-6)
        print(f'  cavelo-render: {our_sounding:.2f} s sounding ({our_total:.2f} s rendered), difference '
              f'{100 * abs(our_sounding - sounding) / sounding:.2f} % from fluidsynth')
        lag, r = onset_alignment(fluid_onsets, our_onsets)
        print(f'  onsets heard: cavelo against fluidsynth best aligned at {lag * CHUNK_SECONDS * 1000:+.0f} ms '
              f'({lag:+d} chunks), correlation {r:.2f} there')
        print(f'  cavelo-render: {our_seconds:.2f} s wall ({our_cpu:.2f} s CPU), real-time factor {our_rtf:.1f}x '
              f'({our_cpu_rtf:.1f}x by CPU), peak {our_peak / 1024:.1f} MiB; speed ratio cavelo/fluidsynth '
              f'{our_rtf / fluid_rtf:.2f} ({our_cpu_rtf / fluid_cpu_rtf:.2f} by CPU)')

if __name__ == '__main__':
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
