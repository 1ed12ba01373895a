#!/usr/bin/python3
"""Which channels make a real file's spectral-centroid windows miss.

Renders each channel of each MIDI file alone over its first SECONDS, with
cavelo-render (the build's, with whatever --render-arg and environment this
script is given) and with FluidSynth (-R 0 -C 0), the way bench/synth_fidelity
--channels does. The solos sum back to the mix (both renderers mix channels
linearly; only our limiter is not). Per 1 s window it then counts the windows
whose centroid is within 20 % of FluidSynth's:

- ours: the sum of our solos;
- swap k: our sum with channel k replaced by FluidSynth's solo (scaled by the
  overall gain difference): the windows channel k alone costs;
- level k: our sum with channel k rescaled, window by window, to FluidSynth's
  level for that channel: the part of channel k's cost that is its balance
  against the others rather than its timbre.

usage: channel_swaps.py BUILD_DIR [--seconds N] [--render-arg ARG]... MIDI...
"""
import os
import sys
import tempfile

import numpy as np

from fidelity_bench import experiment_parser, fidelity

RATE = fidelity.RATE


def mono(x, frames):
    m = x.mean(axis=1)
    out = np.zeros(frames)
    out[:min(frames, len(m))] = m[:frames]
    return out


def window_spectra(m):
    """Complex spectrum of each 1 s window (Hann), frames // RATE of them."""
    n = len(m) // RATE
    w = np.hanning(RATE)
    return np.array([np.fft.rfft(m[i * RATE:(i + 1) * RATE] * w) for i in range(n)])


FREQS = np.fft.rfftfreq(RATE, 1.0 / RATE)


def centroid_and_level(spectrum, signal):
    """(centroids, levels dB) per window; None where the window is below -60 dBFS."""
    out, levels = [], []
    for i, s in enumerate(spectrum):
        seg = signal[i * RATE:(i + 1) * RATE]
        level = fidelity.rms_db(seg)
        levels.append(level)
        if level < -60:
            out.append(None)
            continue
        p = np.abs(s) ** 2
        out.append(float((FREQS * p).sum() / p.sum()))
    return out, levels


def within(ours, theirs):
    pairs = [(a, b) for a, b in zip(ours, theirs) if a is not None and b is not None]
    hits = sum(abs(a - b) <= 0.2 * b for a, b in pairs)
    return hits, len(pairs)


def analyse(tools, mid, seconds, tmp):
    try:
        solos = fidelity.channel_solos(mid, seconds)
    except (ValueError, OSError, IndexError, fidelity.struct.error) as e:  # SMPTE time, damaged files
        print('%s: %s' % (os.path.basename(mid), e))
        return
    frames = seconds * RATE
    ours, theirs = {}, {}
    for c, (data, programs, notes) in sorted(solos.items()):
        solo = os.path.join(tmp, 'solo.mid')
        open(solo, 'wb').write(data)
        ow, fw = solo + '.ours.wav', solo + '.fluid.wav'
        o, f = tools.ours(solo, ow), tools.fluid(solo, fw, seconds + 120)
        if o['code'] != 0 or f['code'] != 0:
            print('   %2d: render failed' % (c + 1))
            continue
        ours[c] = (mono(fidelity.read_wav(ow)[0], frames), programs, notes)
        theirs[c] = mono(fidelity.read_wav(fw)[0], frames)
        for p in (ow, fw):
            os.remove(p)
    if not ours:
        return
    osum = sum(v[0] for v in ours.values())
    fsum = sum(theirs.values())
    ospec = {c: window_spectra(v[0]) for c, v in ours.items()}
    fspec = {c: window_spectra(v) for c, v in theirs.items()}
    omix, fmix = sum(ospec.values()), sum(fspec.values())
    oc, ol = centroid_and_level(omix, osum)
    fc, fl = centroid_and_level(fmix, fsum)
    diffs = [a - b for a, b in zip(ol, fl) if a > -60 and b > -60]
    gain = 10 ** (float(np.median(diffs)) / 20) if diffs else 1.0
    base, count = within(oc, fc)
    print('%s: first %d s, %d windows compared; ours (sum of solos) %d within 20 %% (%.1f %%); overall gain %+.1f dB'
          % (os.path.basename(mid), seconds, count, base, 100.0 * base / max(count, 1), 20 * np.log10(gain)))
    print('   ch  programs      notes  solo-ratio  solo-lvl dB  swap-k %   Δ   level-k %   Δ')
    for c, (signal, programs, notes) in sorted(ours.items()):
        swapped = omix - ospec[c] + fspec[c] * gain
        sc, _ = centroid_and_level(swapped, osum - signal + theirs[c] * gain)
        s_hits, _ = within(sc, fc)
        # Our timbre at FluidSynth's level, window by window.
        scale = []
        for i in range(len(ospec[c])):
            eo = np.sum(np.abs(ospec[c][i]) ** 2)
            ef = np.sum(np.abs(fspec[c][i]) ** 2) * gain * gain
            scale.append(np.sqrt(ef / eo) if eo > 0 else 0.0)
        scale = np.array(scale)[:, None]
        leveled = omix - ospec[c] + ospec[c] * scale
        lc, _ = centroid_and_level(leveled, osum)
        l_hits, _ = within(lc, fc)
        solo_o, _ = centroid_and_level(ospec[c], signal)
        solo_f, _ = centroid_and_level(fspec[c], theirs[c])
        pairs = [(a, b) for a, b in zip(solo_o, solo_f) if a is not None and b is not None]
        ratio = float(np.median([a for a, _ in pairs]) / np.median([b for _, b in pairs])) if pairs else float('nan')
        lo = [a - b for a, b in zip([fidelity.rms_db(signal[i * RATE:(i + 1) * RATE]) for i in range(seconds)],
                                    [fidelity.rms_db(theirs[c][i * RATE:(i + 1) * RATE]) for i in range(seconds)])
              if a > -60 and b > -60]
        level = float(np.median(lo)) - 20 * np.log10(gain) if lo else float('nan')
        print('   %2d  %-12s %5d  %10.2f  %+11.1f  %8.1f  %+4d  %9.1f  %+4d'
              % (c + 1, ','.join(map(str, programs)) or '-', notes, ratio, level,
                 100.0 * s_hits / max(count, 1), s_hits - base, 100.0 * l_hits / max(count, 1), l_hits - base))


def main():
    parser = experiment_parser(__doc__)
    parser.add_argument('--seconds', type=int, default=60)
    parser.add_argument('files', nargs='+')
    args = parser.parse_intermixed_args()
    tools = fidelity.Tools(args.build, args.sf2, args.render_arg)
    print('cavelo-render %s; solo-lvl: channel level against FluidSynth\'s after the overall gain; swap-k / level-k: '
          '%% of windows within 20 %% with that channel FluidSynth\'s / at FluidSynth\'s level, Δ in windows'
          % ' '.join(['defaults'] + tools.extra))
    with tempfile.TemporaryDirectory() as tmp:
        for mid in args.files:
            analyse(tools, mid, args.seconds, tmp)


if __name__ == '__main__':
    sys.exit(main())
