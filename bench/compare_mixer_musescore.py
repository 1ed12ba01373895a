#!/usr/bin/python3
"""Our mixer beside MuseScore 3's, on the same real MIDI file.

The first SECONDS of the MIDI file are cut into a file of their own. One
part of it (the bass by default, whose pitch band no other part reaches)
is muted, soloed, set to volume 63 and panned fully left:

- in MuseScore 3, as its mixer keeps them in the score: the cut is imported
  to .mscx (`mscore3 -o base.mscx cut.mid`), the part's channel gets
  `<mute>1</mute>`, `<solo>1</solo>`, `<controller ctrl="7" value="63"/>`
  and `<controller ctrl="10" value="0"/>`, and each version is exported to
  WAV (`mscore3 -o x.wav x.mscx`);
- in our player, as a user does it: the cut opened by argument on an X
  server (CAVELO_TEST_DISPLAY, or a private Xvfb), M shows the mixer, the
  strips are clicked where the panel drew them (the startup probe's lines),
  and Space plays each state through SDL's disk audio driver.

Five takes a side, each measured over SECONDS - 2 from its first sound:
as written (A), the part muted (M), soloed (S), soloed at volume 63 (V),
and soloed at 63 panned fully left (P). The changes printed:

- mute: the part's pitch band, M against A (and, for ours, cavelo-render's
  cut without the part's notes against the cut: the floor the other parts
  leave in that band, no mixer involved);
- solo: the other parts' band (above the part's), S against A, and S and M
  summed as powers against A (0 dB when S holds the part alone: the part's
  own overtones keep some of that band in S);
- volume: the part's band, V against S, beside the level law's figure;
- pan: the part's band on the right under the left, in P.

usage: bench/compare_mixer_musescore.py BUILD_DIR [MIDI] [--seconds N]
       [--part-ms TEXT] [--part-ours NAME] [--band LOW HIGH] [--others LOW HIGH]
Needs mscore3, python3-numpy, xdotool, Xvfb.
"""
import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_player import player_window, start_display, xdo  # noqa: E402

RATE = 44100
FRAME = 4  # S16 stereo
DEFAULT_MIDI = '/usr/share/planetblupi/music/music006.mid'


# ---- The cut of the file ----
def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def read_var(data, i):
    value = 0
    for _ in range(4):
        if i >= len(data):
            raise ValueError('a number runs past its track')
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            return value, i
    raise ValueError('a number longer than four bytes')


def cut_midi(data, seconds, silent_track=None):
    """The file's first `seconds`: every event before then, held notes
    ended there; without the notes of the track whose name holds
    `silent_track`, when given. Raises ValueError on a file it cannot read."""
    if data[:4] != b'MThd' or len(data) < 14:
        raise ValueError('not a MIDI file')
    fmt, count, division = struct.unpack('>HHH', data[8:14])
    if division & 0x8000 or division == 0:
        raise ValueError('SMPTE time is not cut here')
    pos = 8 + struct.unpack('>I', data[4:8])[0]
    tracks, tempos = [], []
    for _ in range(count):
        if data[pos:pos + 4] != b'MTrk' or pos + 8 > len(data):
            raise ValueError('a track is missing')
        length = struct.unpack('>I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + length]
        pos += 8 + length
        events, i, now, status = [], 0, 0, 0
        while i < len(body):
            delta, i = read_var(body, i)
            now += delta
            if i >= len(body):
                break
            if body[i] >= 0x80:
                status = body[i]
                i += 1
            if status == 0:
                raise ValueError('running status before any status')
            if status == 0xFF:
                if i >= len(body):
                    break
                kind = body[i]
                n, i = read_var(body, i + 1)
                meta = body[i:i + n]
                i += n
                if kind == 0x2F:
                    break
                if kind == 0x51 and n == 3:
                    tempos.append((now, int.from_bytes(meta, 'big')))
                events.append((now, bytes([0xFF, kind]) + var(n) + meta))
            elif status in (0xF0, 0xF7):
                n, i = read_var(body, i)
                events.append((now, bytes([status]) + var(n) + body[i:i + n]))
                i += n
            else:
                n = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                events.append((now, bytes([status]) + body[i:i + n]))
                i += n
        tracks.append(events)
    tempos.sort()
    limit, elapsed, tempo, tick = None, 0.0, 500000, 0
    for at, value in tempos + [(1 << 40, 0)]:
        span = (at - tick) * tempo / 1e6 / division
        if elapsed + span >= seconds:
            limit = tick + int((seconds - elapsed) * 1e6 * division / tempo)
            break
        elapsed, tick, tempo = elapsed + span, at, value
    out = [data[:8] + struct.pack('>HHH', fmt, count, division)]
    for events in tracks:
        body, now, held = b'', 0, set()
        named = b''.join(e[3:] for _, e in events if e[:2] == b'\xff\x03')
        quiet = silent_track is not None and silent_track.encode('latin-1') in named
        for at, event in events:
            if at >= limit:
                break
            status = event[0]
            if quiet and status & 0xF0 in (0x80, 0x90):
                continue
            if status & 0xF0 == 0x90 and len(event) == 3 and event[2] > 0:
                held.add((status & 15, event[1]))
            elif status & 0xF0 in (0x80, 0x90) and len(event) == 3:
                held.discard((status & 15, event[1]))
            body += var(at - now) + event
            now = at
        for channel, pitch in sorted(held):
            body += var(limit - now) + bytes([0x80 | channel, pitch, 0])
            now = limit
        body += var(max(0, limit - now)) + b'\xFF\x2F\x00'
        out.append(b'MTrk' + struct.pack('>I', len(body)) + body)
    return b''.join(out)


# ---- Measures ----
def band_db(x, low, high, channel=None):
    """The power (dB) between two frequencies of one channel or of both summed."""
    y = x.sum(axis=1) if channel is None else x[:, channel]
    if len(y) < 1024:
        return float('nan')
    spectrum = np.abs(np.fft.rfft(y * np.hanning(len(y)))) ** 2
    f = np.fft.rfftfreq(len(y), 1.0 / RATE)
    return 10 * math.log10(spectrum[(f >= low) & (f < high)].sum() / len(y) + 1e-30)


def from_first_sound(x, seconds):
    # The first sound well over a tail the last take may have left.
    peak = np.abs(x).max() if len(x) else 0
    loud = np.nonzero(np.abs(x).max(axis=1) > max(30, 0.05 * peak))[0]
    if not len(loud):
        return x[:0]
    start = loud[0] + RATE // 2  # past the first notes' onsets
    return x[start:start + int((seconds - 2) * RATE)]


def changes(takes, args):
    """{control: (dB, text)} from the five takes."""
    part, others = args.band, args.others
    a, m, s, v, p = (takes[k] for k in 'AMSVP')
    return {
        'mute': band_db(m, *part) - band_db(a, *part),
        'solo': band_db(s, *others) - band_db(a, *others),
        'solo (the part)': band_db(s, *part) - band_db(a, *part),
        # Soloed and muted add up to the whole when the solo leaves the part
        # alone: the others' band of S and M summed as powers, against A's.
        'solo sum': 10 * math.log10(10 ** (band_db(s, *others) / 10) + 10 ** (band_db(m, *others) / 10))
        - band_db(a, *others),
        'volume': band_db(v, *part) - band_db(s, *part),
        'pan': band_db(p, *part, channel=1) - band_db(p, *part, channel=0),
        'pan as written': band_db(s, *part, channel=1) - band_db(s, *part, channel=0),
    }


# ---- MuseScore 3 ----
def edit_part(text, part, mute=False, solo=False, volume=None, pan=None):
    """The score's text with the part's channel set as the mixer writes it."""
    for m in reversed(list(re.finditer(r'<Part>.*?</Part>', text, re.S))):
        block = m.group(0)
        name = re.search(r'<trackName>(.*?)</trackName>', block)
        channel = re.search(r'<Channel>.*?</Channel>', block, re.S)
        if not name or part not in name.group(1) or not channel:
            continue
        c = channel.group(0)
        if volume is not None:
            c, n = re.subn(r'<controller ctrl="7" value="\d+"/>', '<controller ctrl="7" value="%d"/>' % volume, c)
            if not n:
                c = c.replace('<Channel>', '<Channel>\n<controller ctrl="7" value="%d"/>' % volume, 1)
        extra = ''
        if pan is not None:
            extra += '<controller ctrl="10" value="%d"/>\n' % pan
        if mute:
            extra += '<mute>1</mute>\n'
        if solo:
            extra += '<solo>1</solo>\n'
        c = c.replace('</Channel>', extra + '</Channel>', 1)
        return text[:m.start()] + block[:channel.start()] + c + block[channel.end():] + text[m.end():], name.group(1)
    raise SystemExit('MuseScore names no part "%s"' % part)


def musescore_side(cut, folder, args):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    base = os.path.join(folder, 'base.mscx')
    subprocess.run(['mscore3', '-o', base, cut], env=env, capture_output=True, timeout=300, check=True)
    text = open(base, encoding='utf-8').read()
    states = {'A': {}, 'M': dict(mute=True), 'S': dict(solo=True), 'V': dict(solo=True, volume=63),
              'P': dict(solo=True, volume=63, pan=0)}
    takes, written, name = {}, None, ''
    for key, state in states.items():
        edited, name = edit_part(text, args.part_ms, **state)
        score = os.path.join(folder, key + '.mscx')
        wav = os.path.join(folder, key + '.wav')
        with open(score, 'w', encoding='utf-8') as f:
            f.write(edited)
        subprocess.run(['mscore3', '-o', wav, score], env=env, capture_output=True, timeout=300, check=True)
        with wave.open(wav, 'rb') as w:
            if w.getnchannels() != 2 or w.getsampwidth() != 2 or w.getframerate() != RATE:
                raise SystemExit('%s: not 16-bit stereo at %d Hz' % (wav, RATE))
            x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, 2).astype(float)
        takes[key] = from_first_sound(x, args.seconds)
    for m in re.finditer(r'<Part>.*?</Part>', text, re.S):
        if args.part_ms in m.group(0):
            v = re.search(r'<controller ctrl="7" value="(\d+)"/>', m.group(0))
            written = int(v.group(1)) if v else 100
    return takes, written, name.strip()


# ---- Our player ----
def probe_lines(path, prefix):
    try:
        text = open(path, 'rb').read().decode('utf-8', 'replace')
    except OSError:
        return []
    return [line.split() for line in text.splitlines() if line.startswith(prefix)]


def mixer_rows(stderr_file):
    rows = {}
    for words in probe_lines(stderr_file, 'startup: mixer row '):
        if len(words) >= 10:
            rows[int(words[3])] = tuple(int(v) for v in words[6:10])
    return [rows[k] for k in sorted(rows)]


def strips(stderr_file):
    found = {}
    for words in probe_lines(stderr_file, 'startup: mixer strip '):
        if len(words) >= 12:
            found[int(words[3])] = tuple(int(words[i]) for i in (5, 7, 9, 11))
    return found


def staff_names(build, cut):
    dump = subprocess.run([os.path.join(build, 'app', 'Cavelo Player', 'cavelo-dump'), cut], capture_output=True,
                          text=True, timeout=120).stdout
    return [m.group(1) for m in re.finditer(r'^\s*staff \d+ id \d+ kind \d+ name "(.*?)"', dump, re.M)]


def our_side(build, cut, folder, args):
    player = os.path.join(build, 'app', 'Cavelo Player', 'cavelo-player')
    names = staff_names(build, cut)
    if args.part_ours not in names:
        raise SystemExit('our import names no staff "%s" (%s)' % (args.part_ours, names))
    staff = names.index(args.part_ours)
    display = os.environ.get('CAVELO_TEST_DISPLAY', '')
    xvfb = None
    if not display:
        xvfb, display = start_display()
        if not display:
            raise SystemExit('no X server')
    home = os.path.join(folder, 'home')
    config = os.path.join(home, '.config')
    prefs = os.path.join(config, 'Vantrel Preferences')
    os.makedirs(prefs, exist_ok=True)
    with open(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    audio = os.path.join(home, 'audio.raw')
    stderr_file = os.path.join(home, 'stderr.txt')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=audio,
               HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
               CAVELO_STARTUP_PROBE='1')
    env.pop('CAVELO_APP_DIR', None)
    with open(stderr_file, 'wb') as err:
        proc = subprocess.Popen([player, cut], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)
    try:
        window, deadline = '', time.time() + 30
        while not window and time.time() < deadline and proc.poll() is None:
            window = player_window(env, proc)
            time.sleep(0.2)
        if not window:
            raise SystemExit('the player shows no window')
        time.sleep(1.5)
        xdo(env, 'windowfocus', '--sync', window)
        time.sleep(0.3)
        xdo(env, 'key', '--window', window, 'm')
        deadline = time.time() + 8
        while time.time() < deadline and len(mixer_rows(stderr_file)) < 2:
            time.sleep(0.2)
        time.sleep(0.5)
        rows, kept = mixer_rows(stderr_file), strips(stderr_file)
        row = next((n for n, s in sorted(kept.items()) if s[0] == staff), None)
        # The panel opens scrolled to its top: row n shows strip n.
        if row is None or row >= len(rows):
            raise SystemExit('the mixer shows rows %s for strips %s: no row of its own for staff %d'
                             % (rows, kept, staff))
        written = kept[row][1]

        def click(point, shift=False):
            xdo(env, 'mousemove', str(point[0]), str(point[1]))
            time.sleep(0.15)
            if shift:
                xdo(env, 'keydown', 'shift')
            xdo(env, 'click', '1')
            if shift:
                xdo(env, 'keyup', 'shift')
            time.sleep(0.4)

        def take():
            # The driver's file is opened again at some starts, which can cut
            # a take short: taken again then (three times at most).
            x = np.zeros((0, 2))
            for _ in range(3):
                x = take_once()
                if len(x) >= 0.95 * (args.seconds - 2) * RATE:
                    break
            return x

        def take_once():
            # The last take's tail written out first, then this one from its first sound.
            size, deadline = -1, time.time() + 3
            while time.time() < deadline:
                now = os.path.getsize(audio) if os.path.exists(audio) else 0
                if now == size:
                    break
                size = now
                time.sleep(0.3)
            offset = os.path.getsize(audio) if os.path.exists(audio) else 0
            xdo(env, 'key', '--window', window, 'space')
            deadline, data = time.time() + args.seconds * 2 + 10, b''
            while time.time() < deadline and proc.poll() is None:
                whole = open(audio, 'rb').read() if os.path.exists(audio) else b''
                # A playback's start may open the driver's file again, empty.
                grown = whole[offset:] if len(whole) >= offset else whole
                data = grown if len(grown) >= len(data) else data
                first = len(data) - len(data.lstrip(b'\x00'))
                # The cut ends at SECONDS: the measure needs all but its last second.
                if first < len(data) and len(data) - first >= (args.seconds - 0.8) * RATE * FRAME:
                    break
                time.sleep(0.25)
            xdo(env, 'key', '--window', window, 'Return')
            time.sleep(0.4)
            data = data[:len(data) - len(data) % FRAME]
            x = np.frombuffer(data, dtype='<i2').reshape(-1, 2).astype(float)
            return from_first_sound(x, args.seconds)

        bar = rows[row]
        mute = (bar[2] + 10, bar[1])
        takes = {'A': take()}
        click(mute)
        takes['M'] = take()
        click(mute)
        click(mute, shift=True)
        takes['S'] = take()
        # The bar's middle: volume 63 of 127; the name line's left end: pan 0.
        click(((bar[0] + bar[2]) // 2, (bar[1] + bar[3]) // 2))
        takes['V'] = take()
        click((bar[0], bar[1] - 5))
        takes['P'] = take()
        final = strips(stderr_file)
        return takes, written, args.part_ours, final.get(row)
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        if xvfb:
            xvfb.kill()
            xvfb.wait()


def render_floor(build, midi, folder, args):
    """Our renderer's own figure for the mute: the part's band of the cut
    against the same cut without the part's notes (no mixer involved)."""
    tool = os.path.join(build, 'app', 'Cavelo Player', 'cavelo-render')
    levels = []
    with open(midi, 'rb') as f:
        data = f.read()
    for name, silent in (('with', None), ('without', args.part_ms)):
        cut = os.path.join(folder, 'floor-%s.mid' % name)
        wav = os.path.join(folder, 'floor-%s.wav' % name)
        with open(cut, 'wb') as f:
            f.write(cut_midi(data, args.seconds, silent))
        subprocess.run([tool, cut, '-o', wav, '--volume', '64', '--quality', '2'], capture_output=True, timeout=300,
                       check=True, env=dict(os.environ, SDL_AUDIODRIVER='dummy'))
        with wave.open(wav, 'rb') as w:
            x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, 2).astype(float)
        levels.append(band_db(from_first_sound(x, args.seconds), *args.band))
    return levels[1] - levels[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build')
    parser.add_argument('midi', nargs='?', default=DEFAULT_MIDI)
    parser.add_argument('--seconds', type=float, default=8.0)
    parser.add_argument('--part-ms', default='Track9')
    parser.add_argument('--part-ours', default='Synth Bass 1')
    parser.add_argument('--band', type=float, nargs=2, default=(38.0, 140.0))
    parser.add_argument('--others', type=float, nargs=2, default=(150.0, 2000.0))
    args = parser.parse_args()
    for tool in ('mscore3', 'xdotool'):
        if not shutil.which(tool):
            print('needs %s' % tool)
            return 77
    with tempfile.TemporaryDirectory(prefix='cavelo-mixer-ms-') as folder:
        cut = os.path.join(folder, 'cut.mid')
        with open(args.midi, 'rb') as f:
            data = cut_midi(f.read(), args.seconds)
        with open(cut, 'wb') as f:
            f.write(data)
        theirs, their_volume, their_name = musescore_side(cut, folder, args)
        ours, our_volume, our_name, last = our_side(args.build, cut, folder, args)
        floor = render_floor(args.build, args.midi, folder, args)
    a, b = changes(theirs, args), changes(ours, args)
    print('%s, its first %.0f s; the part: "%s" in MuseScore, "%s" here; its band %g-%g Hz, the others\' %g-%g Hz'
          % (os.path.basename(args.midi), args.seconds, their_name, our_name, args.band[0], args.band[1],
             args.others[0], args.others[1]))
    print('written volume: %d in MuseScore, %d here; our strip at the end: %s (staff, volume, pan, muted)'
          % (their_volume, our_volume, last))
    print('| control | MuseScore has it | ours has it | change in MuseScore\'s export | change in our capture |')
    print('|---|---|---|---|---|')
    rows = [('mute', 'the part\'s band %+.1f dB' % a['mute'],
             'the part\'s band %+.1f dB (cavelo-render without the part\'s notes: %+.1f dB)' % (b['mute'], floor)),
            ('solo', 'the others\' band %+.1f dB, the part %+.1f dB; solo + mute against all %+.1f dB'
             % (a['solo'], a['solo (the part)'], a['solo sum']),
             'the others\' band %+.1f dB, the part %+.1f dB; solo + mute against all %+.1f dB'
             % (b['solo'], b['solo (the part)'], b['solo sum'])),
            ('volume (63)', '%+.1f dB (from %d; 20 log10 %.2f dB, 40 log10 %.2f dB)'
             % (a['volume'], their_volume, 20 * math.log10(63 / their_volume), 40 * math.log10(63 / their_volume)),
             '%+.1f dB (from %d; the linear law %.2f dB)'
             % (b['volume'], our_volume, 20 * math.log10(63 / max(1, our_volume)))),
            ('pan (fully left)', 'right %.1f dB under the left (%.1f as written)' % (-a['pan'], -a['pan as written']),
             'right %.1f dB under the left (%.1f as written)' % (-b['pan'], -b['pan as written']))]
    for control, theirs_text, ours_text in rows:
        print('| %s | yes | yes | %s | %s |' % (control, theirs_text, ours_text))
    return 0


if __name__ == '__main__':
    sys.exit(main())
