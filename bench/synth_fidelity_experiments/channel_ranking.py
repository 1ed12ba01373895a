#!/usr/bin/python3
"""Ranks the channels and programs of real files by how many 1 s windows of
spectral centroid they cost against FluidSynth.

Each channel of each file is rendered alone (the way bench/synth_fidelity
--channels does) with cavelo-render (the build's, with the given
--render-arg, e.g. --dry) and with FluidSynth (-R 0 -C 0). Both players mix
channels linearly, so the solos sum back to the mix; per 1 s window (Hann,
as the bench measures) the centroid of:

- ours: the sum of our solos, against the sum of FluidSynth's;
- fix k: ours with channel k replaced by FluidSynth's solo (at the overall
  gain difference): the windows mending channel k alone would win;
- only k: FluidSynth's sum with channel k replaced by ours: the windows
  channel k alone spoils when everything else is right;
- level k: ours with channel k brought to FluidSynth's level window by
  window: how much of fix k is the channel's balance, not its timbre.

Prints one table per file, then every (file, channel) ranked by fix k (then
only k), then the programs summed over the files. The solos are kept as
mono float files in a temporary folder and read window by window, so whole
files fit in little memory.

usage: channel_ranking.py BUILD_DIR [--seconds N] [--render-arg ARG]... [--sf2 FILE] [--centred] [--squared] [MIDI...]
(no MIDI: the real files of the bench; --seconds caps each file, 0 = whole;
--centred drops the pan controllers for both players, so what is left is
not the two pan laws' difference; --squared plays ours with every CC7 v as
round(v * v / 127), FluidSynth's square-law gain on our linear law)
"""
import collections
import os
import sys
import tempfile

import numpy as np

from fidelity_bench import experiment_parser, fidelity, files_and_tools, squared_volumes

RATE = fidelity.RATE
FREQS = np.fft.rfftfreq(RATE, 1.0 / RATE)
HANN = np.hanning(RATE)
QUIET_DB = -60.0


def keep_mono(wav, path):
    """Writes WAV's mono mix as float32 to PATH; answers its frame count."""
    x = fidelity.read_wav(wav)[0]
    m = x.mean(axis=1).astype(np.float32)
    m.tofile(path)
    return len(m)


def channel_notes(data):
    """(lowest key, highest key, median velocity) of a solo's note-ons."""
    _, _, tracks = fidelity.read_smf(data)
    keys = [d[0] for ev in tracks for _, st, d in ev if st & 0xF0 == 0x90 and len(d) == 2 and d[1] > 0]
    vels = [d[1] for ev in tracks for _, st, d in ev if st & 0xF0 == 0x90 and len(d) == 2 and d[1] > 0]
    return (min(keys), max(keys), int(np.median(vels))) if keys else (0, 0, 0)


def centroid(spectrum):
    p = np.abs(spectrum) ** 2
    total = p.sum()
    return float((FREQS * p).sum() / total) if total > 0 else None


def hit(a, b):
    return a is not None and b is not None and abs(a - b) <= 0.2 * b


def without_pan(data):
    """The solo without its pan controllers (CC10): every channel in the middle."""
    fmt, division, tracks = fidelity.read_smf(data)
    kept = [[(t, st, d) for t, st, d in ev if not (st & 0xF0 == 0xB0 and len(d) == 2 and d[0] == 10)] for ev in tracks]
    return fidelity.write_smf(fmt, division, kept)


def render_solos(tools, mid, seconds, tmp, centred=False, squared=False):
    """{channel: (ours path, FluidSynth path, programs, notes, key range and velocity)}, frames."""
    solos = fidelity.channel_solos(mid, seconds)
    out, frames = {}, 0
    for c, (data, programs, notes) in sorted(solos.items()):
        if centred:
            data = without_pan(data)
        solo, mine = os.path.join(tmp, 'solo.mid'), os.path.join(tmp, 'solo-ours.mid')
        open(solo, 'wb').write(data)
        open(mine, 'wb').write(squared_volumes(data) if squared else data)
        ow, fw = solo + '.ours.wav', solo + '.fluid.wav'
        o, f = tools.ours(mine, ow), tools.fluid(solo, fw, seconds + 120)
        if o['code'] != 0 or f['code'] != 0:
            print('   %2d: render failed (ours %d, FluidSynth %d)' % (c + 1, o['code'], f['code']))
            continue
        op, fp = os.path.join(tmp, 'o%d.f32' % c), os.path.join(tmp, 'f%d.f32' % c)
        frames = max(frames, keep_mono(ow, op), keep_mono(fw, fp))
        for p in (ow, fw):
            os.remove(p)
        out[c] = (op, fp, programs, notes, channel_notes(data))
    return out, min(frames, seconds * RATE)


def window(memmaps, c, i):
    seg = memmaps[c][i * RATE:(i + 1) * RATE]
    if len(seg) < RATE:
        seg = np.concatenate([seg, np.zeros(RATE - len(seg), np.float32)])
    return seg.astype(np.float64)


def analyse(tools, mid, seconds, tmp, centred=False, squared=False):
    """Rows {channel, programs, notes, keys, fix, only, level, solo ratio, solo dB} and the window counts."""
    name = os.path.basename(mid)
    try:
        solos, frames = render_solos(tools, mid, seconds, tmp, centred, squared)
    except (ValueError, OSError, IndexError, fidelity.struct.error) as e:  # SMPTE time, damaged files
        print('%s: %s' % (name, e))
        return None
    if not solos:
        return None
    chans = sorted(solos)
    om = {c: np.memmap(solos[c][0], np.float32, 'r') for c in chans}
    fm = {c: np.memmap(solos[c][1], np.float32, 'r') for c in chans}
    n = frames // RATE
    # First pass: levels of the sums and of each solo, for the overall gain.
    ol, fl = np.zeros(n), np.zeros(n)
    sol, sfl = {c: np.zeros(n) for c in chans}, {c: np.zeros(n) for c in chans}
    for i in range(n):
        os_, fs_ = np.zeros(RATE), np.zeros(RATE)
        for c in chans:
            a, b = window(om, c, i), window(fm, c, i)
            sol[c][i], sfl[c][i] = fidelity.rms_db(a), fidelity.rms_db(b)
            os_ += a
            fs_ += b
        ol[i], fl[i] = fidelity.rms_db(os_), fidelity.rms_db(fs_)
    both = (ol > QUIET_DB) & (fl > QUIET_DB)
    gain_db = float(np.median(ol[both] - fl[both])) if both.any() else 0.0
    gain = 10 ** (gain_db / 20)
    base = 0
    fix, only, level = ({c: 0 for c in chans} for _ in range(3))
    solo_oc, solo_fc = {c: [] for c in chans}, {c: [] for c in chans}
    for i in np.nonzero(both)[0]:
        ospec = {c: np.fft.rfft(window(om, c, i) * HANN) for c in chans}
        fspec = {c: np.fft.rfft(window(fm, c, i) * HANN) * gain for c in chans}
        omix, fmix = sum(ospec.values()), sum(fspec.values())
        target = centroid(fmix)
        base += hit(centroid(omix), target)
        for c in chans:
            fix[c] += hit(centroid(omix - ospec[c] + fspec[c]), target)
            only[c] += hit(centroid(fmix - fspec[c] + ospec[c]), target)
            eo, ef = np.sum(np.abs(ospec[c]) ** 2), np.sum(np.abs(fspec[c]) ** 2)
            scaled = ospec[c] * (np.sqrt(ef / eo) if eo > 0 else 0.0)
            level[c] += hit(centroid(omix - ospec[c] + scaled), target)
            if sol[c][i] > QUIET_DB and sfl[c][i] > QUIET_DB:
                solo_oc[c].append(centroid(ospec[c]))
                solo_fc[c].append(centroid(fspec[c]))
    count = int(both.sum())
    del om, fm
    rows = []
    for c in chans:
        _, _, programs, notes, keys = solos[c]
        pairs = [(a, b) for a, b in zip(solo_oc[c], solo_fc[c]) if a is not None and b is not None]
        ratio = float(np.median([a / b for a, b in pairs])) if pairs else float('nan')
        lv = (sol[c] > QUIET_DB) & (sfl[c] > QUIET_DB)
        solo_db = float(np.median(sol[c][lv] - sfl[c][lv])) - gain_db if lv.any() else float('nan')
        rows.append({'file': name, 'channel': c + 1, 'programs': programs, 'notes': notes, 'keys': keys,
                     'fix': fix[c] - base, 'only': count - only[c], 'level': level[c] - base,
                     'ratio': ratio, 'db': solo_db})
    for c in chans:
        for p in solos[c][:2]:
            os.remove(p)
    return {'file': name, 'seconds': n, 'count': count, 'base': base, 'gain_db': gain_db, 'rows': rows}


def programs_label(row):
    if row['channel'] == 10:
        return 'drums'
    return ','.join(map(str, row['programs'])) or '-'


def print_file(result):
    print('%s: %d s, %d windows compared; ours %d within 20 %% (%.1f %%); overall gain %+.1f dB'
          % (result['file'], result['seconds'], result['count'], result['base'],
             100.0 * result['base'] / max(result['count'], 1), result['gain_db']))
    print('   ch  programs      notes  keys     vel  solo-cent  solo-dB   fix-k  only-k  level-k')
    for r in result['rows']:
        lo, hi, vel = r['keys']
        print('   %2d  %-12s %5d  %3d-%-3d %4d  %9.2f  %+7.1f  %+6d  %6d  %+7d'
              % (r['channel'], programs_label(r), r['notes'], lo, hi, vel, r['ratio'], r['db'], r['fix'],
                 r['only'], r['level']))


def print_ranking(results):
    rows = [r for res in results for r in res['rows']]
    counts = {res['file']: max(res['count'], 1) for res in results}
    print('\n== channels ranked by the windows mending them would win (fix-k), then by the windows they spoil '
          'alone (only-k); % of the file\'s windows')
    print('   file          ch  programs      fix-k %  only-k %  level-k %  solo-cent  solo-dB')
    for r in sorted(rows, key=lambda r: (-r['fix'] / counts[r['file']], -r['only'] / counts[r['file']])):
        n = counts[r['file']]
        print('   %-13s %2d  %-12s %8.1f  %8.1f  %9.1f  %9.2f  %+7.1f'
              % (r['file'][:13], r['channel'], programs_label(r), 100.0 * r['fix'] / n, 100.0 * r['only'] / n,
                 100.0 * r['level'] / n, r['ratio'], r['db']))
    by = collections.defaultdict(lambda: [0.0, 0.0, 0.0, 0])
    for r in rows:
        n = counts[r['file']]
        s = by[programs_label(r)]
        s[0] += 100.0 * r['fix'] / n
        s[1] += 100.0 * r['only'] / n
        s[2] += 100.0 * r['level'] / n
        s[3] += 1
    print('\n== programs: fix-k, only-k and level-k summed over the channels that play them (points of each '
          'file\'s %)')
    print('   program       channels   fix-k  only-k  level-k')
    for label, (f, o, lv, k) in sorted(by.items(), key=lambda kv: (-kv[1][0], -kv[1][1])):
        print('   %-12s %9d  %6.1f  %6.1f  %7.1f' % (label, k, f, o, lv))


def main():
    parser = experiment_parser(__doc__)
    parser.add_argument('--seconds', type=int, default=0)
    parser.add_argument('--centred', action='store_true', help='drop the pan controllers (CC10) for both players')
    parser.add_argument('--squared', action='store_true', help='every CC7 v as round(v * v / 127), ours only')
    parser.add_argument('files', nargs='*')
    args = parser.parse_intermixed_args()
    files, tools = files_and_tools(args)
    print('cavelo-render %s; FluidSynth -R 0 -C 0; solo-cent: median centroid ratio of the channel alone, '
          'solo-dB: its level against FluidSynth\'s after the overall gain; fix-k, level-k: windows won, only-k: '
          'windows spoilt' % ' '.join(['defaults'] + tools.extra))
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        for mid in files:
            seconds = args.seconds or int(fidelity.file_end_seconds(mid) or 3600) + 30
            result = analyse(tools, mid, seconds, tmp, args.centred, args.squared)
            if result:
                print_file(result)
                sys.stdout.flush()
                results.append(result)
    if results:
        print_ranking(results)


if __name__ == '__main__':
    sys.exit(main())
