#!/usr/bin/python3
"""How far each General MIDI program the instrument table ("VtlSynth.cfg")
sends to the plucked-string model sounds from FluidSynth playing the same
program from the SoundFont, and how far the same program is when it plays
from our sound base (cavelo-render --sampled).

For each program: a one-program MIDI file (60 bpm, a low, a middle and a
high key of the instrument, each at velocities 40, 80 and 120, held 2 s
with 1 s after it) rendered by cavelo-render (--dry: the instrument's own
sound, without the master stage) and by FluidSynth (reverb and chorus off).
Per note, the spectral envelope is the third-octave band levels (50 Hz to
16 kHz) of the note's first 2 s, Hann-windowed in 4096-sample frames and
averaged in power; the note's distance is the RMS over the bands of the
level difference in dB, over the bands where either player is within
60 dB of that note's loudest band. The two players' overall gains differ
by a constant: it is taken once, from the piano (program 1, keys 48, 60
and 72 at the same velocities, from the sound base), and taken off ours,
so a program too loud or too soft against the rest of the mix still
counts. A program's distance is the median of
its nine notes. Also printed: the level over the first 2 s, and the
drop from the first 0.25 s to 1.75-2.0 s (the decay), both per player.

The goal is 2.5 dB: a program the model cannot bring there belongs to
the sound base (remove its entry from data/guitars/VtlSynth.cfg).

usage: bench/pluck/program_distance.py BUILD_DIR [--sf2 FILE] [--programs 25,26,...]
                                       [--render-arg ARG]...
(the programs, 1..128 as General MIDI counts them, default those the shipped
table names: 25-28, 33-35, 106). Needs python3-numpy and fluidsynth.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'synth_fidelity_experiments'))
from fidelity_bench import fidelity  # noqa: E402

RATE = fidelity.RATE
VELOCITIES = (40, 80, 120)
HOLD = 2  # seconds a note is held
STEP = 3  # seconds from one note to the next
GUITAR_KEYS = (43, 55, 72)  # G2, G3, C5
BASS_KEYS = (31, 40, 52)  # G1, E2, E3
KEYS = {25: GUITAR_KEYS, 26: GUITAR_KEYS, 27: GUITAR_KEYS, 28: GUITAR_KEYS,
        33: BASS_KEYS, 34: BASS_KEYS, 35: BASS_KEYS, 106: (50, 62, 74)}
GOAL_DB = 2.5


def variable(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def program_file(program, keys):
    """(MIDI bytes, [(onset seconds, key, velocity)]) for GM program 1..128 on channel 1."""
    ev = variable(0) + bytes([0xFF, 0x51, 3, 0x0F, 0x42, 0x40])  # 60 bpm: a tick is 1/480 s
    ev += variable(0) + bytes([0xC0, program - 1])
    notes, gap = [], 0
    for key in keys:
        for velocity in VELOCITIES:
            notes.append((len(notes) * STEP, key, velocity))
            ev += variable(gap) + bytes([0x90, key, velocity])
            ev += variable(480 * HOLD) + bytes([0x80, key, 0])
            gap = 480 * (STEP - HOLD)
    ev += variable(gap) + bytes([0xFF, 0x2F, 0])
    data = b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(ev)) + ev
    return data, notes


def band_edges():
    centres = 1000.0 * 2.0 ** (np.arange(-13, 13) / 3.0)  # 50 Hz .. 16 kHz
    return [(c / 2 ** (1 / 6), c * 2 ** (1 / 6)) for c in centres]


BANDS = band_edges()


def envelope(mono, start):
    """Third-octave band levels (dB) of the 2 s from START seconds."""
    seg = mono[int(start * RATE):int((start + HOLD) * RATE)]
    size = 4096
    if len(seg) < size:
        return None
    window = np.hanning(size)
    power = np.zeros(size // 2 + 1)
    frames = 0
    for at in range(0, len(seg) - size + 1, size // 2):
        power += np.abs(np.fft.rfft(seg[at:at + size] * window)) ** 2
        frames += 1
    power /= max(frames, 1)
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    return np.array([10 * np.log10(power[(freqs >= lo) & (freqs < hi)].sum() + 1e-20) for lo, hi in BANDS])


def level_db(mono, a, b):
    seg = mono[int(a * RATE):int(b * RATE)]
    return 10 * np.log10(np.mean(seg ** 2) + 1e-20) if len(seg) else -200.0


def measure(x, notes):
    mono = x.mean(axis=1)
    out = []
    for start, key, velocity in notes:
        out.append({'env': envelope(mono, start), 'level': level_db(mono, start, start + HOLD),
                    'decay': level_db(mono, start, start + 0.25) - level_db(mono, start + 1.75, start + 2.0)})
    return out


def distance(ours, theirs, offset=0.0):
    if ours is None or theirs is None:
        return float('nan')
    ours = ours - offset
    top = max(ours.max(), theirs.max())
    used = (ours > top - 60) | (theirs > top - 60)
    d = (ours - theirs)[used]
    return float(np.sqrt(np.mean(d ** 2))) if len(d) else float('nan')


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build')
    parser.add_argument('--sf2', default='/usr/share/sounds/sf2/TimGM6mb.sf2')
    parser.add_argument('--programs', default=','.join(str(p) for p in sorted(KEYS)))
    parser.add_argument('--render-arg', action='append', default=[])
    args = parser.parse_args()
    tools = fidelity.Tools(args.build, args.sf2, ['--dry'] + args.render_arg)
    programs = [int(p) for p in args.programs.split(',') if p]
    with tempfile.TemporaryDirectory() as tmp:
        data, notes = program_file(1, (48, 60, 72))
        mid = os.path.join(tmp, 'piano.mid')
        open(mid, 'wb').write(data)
        ours, theirs = os.path.join(tmp, 'piano.wav'), os.path.join(tmp, 'piano.fluid.wav')
        if tools.ours(mid, ours)['code'] != 0 or tools.fluid(mid, theirs)['code'] != 0:
            print('the piano reference could not be rendered')
            return 1
        offset = float(np.median([o['level'] - f['level'] for o, f in
                                  zip(measure(fidelity.read_wav(ours)[0], notes), measure(fidelity.read_wav(theirs)[0], notes))]))
        print('overall gain, ours against FluidSynth (piano): %+.1f dB, taken off ours' % offset)
        print('program  model dB  base dB | level model/base/fluid dB | decay model/base/fluid dB  (goal %.1f dB)' % GOAL_DB)
        for program in programs:
            data, notes = program_file(program, KEYS.get(program, GUITAR_KEYS))
            mid = os.path.join(tmp, 'p%d.mid' % program)
            open(mid, 'wb').write(data)
            rendered = {}
            for name, more in (('model', []), ('base', ['--sampled'])):
                wav = os.path.join(tmp, 'p%d.%s.wav' % (program, name))
                run = tools.ours(mid, wav, more)
                if run['code'] != 0:
                    print('%3d: cavelo-render %s failed: %s' % (program, name, run['stderr'].decode()[:200]))
                    break
                rendered[name] = measure(fidelity.read_wav(wav)[0], notes)
            wav = os.path.join(tmp, 'p%d.fluid.wav' % program)
            if tools.fluid(mid, wav)['code'] != 0 or len(rendered) < 2:
                print('%3d: not measured' % program)
                continue
            fluid = measure(fidelity.read_wav(wav)[0], notes)

            def median(name, field=None):
                if field:
                    return float(np.median([n[field] for n in rendered[name]]))
                return float(np.nanmedian([distance(o['env'], f['env'], offset) for o, f in zip(rendered[name], fluid)]))
            fl = lambda field: float(np.median([n[field] for n in fluid]))
            model, base = median('model'), median('base')
            print('%5d    %6.2f   %6.2f  | %6.1f %6.1f %6.1f        | %5.1f %5.1f %5.1f   %s' % (
                program, model, base, median('model', 'level') - offset, median('base', 'level') - offset, fl('level'),
                median('model', 'decay'), median('base', 'decay'), fl('decay'),
                'model within goal' if model <= GOAL_DB else 'sound base'))
            for (start, key, velocity), o, b, f in zip(notes, rendered['model'], rendered['base'], fluid):
                print('         key %3d vel %3d: model %5.2f base %5.2f dB' % (
                    key, velocity, distance(o['env'], f['env'], offset), distance(b['env'], f['env'], offset)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
