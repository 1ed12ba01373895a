#!/usr/bin/python3
"""The player's own sound against cavelo-render's for the same file.

For each MIDI file, the player of BUILD_DIR opens it by argument on an X
server (CAVELO_TEST_DISPLAY, or a private Xvfb started here), Space plays it
through SDL's disk audio driver, and the first SECONDS of the capture (from
its first sound) are compared with cavelo-render's render of the same file
at the player's settings: --volume 64, the level the player gives a file at
its start-up volume, and --quality 2, the quality a view plays at (the
tool's own default is 1, twice as fast). The level per octave band, 63 Hz to 16 kHz, ours minus the
render's, the whole-stretch level, the left/right correlation of both, and
the lag between the two. The goal is within 0.5 dB in every band.

usage: bench/player_capture.py BUILD_DIR [--seconds N] MIDI...
Needs python3-numpy, xdotool, Xvfb.
"""
import argparse
import os
import shutil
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
BANDS = [63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]


def capture(player, display, mid, seconds, home):
    """The player's capture of MID from its first sound, SECONDS long (frames x 2 int16), or None."""
    config = os.path.join(home, '.config')
    audio = os.path.join(home, 'audio.raw')
    prefs = os.path.join(config, 'Vantrel Preferences')
    os.makedirs(prefs, exist_ok=True)
    with open(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=audio,
               HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'))
    env.pop('CAVELO_APP_DIR', None)
    proc = subprocess.Popen([player, mid], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        window, deadline = '', time.time() + 30
        while not window and time.time() < deadline and proc.poll() is None:
            window = player_window(env, proc, exact=False)
            time.sleep(0.2)
        if not window:
            return None
        time.sleep(1.5)
        xdo(env, 'windowfocus', '--sync', window)
        time.sleep(0.3)
        xdo(env, 'key', '--window', window, 'space')
        deadline = time.time() + seconds * 3 + 20
        data = b''
        while time.time() < deadline and proc.poll() is None:
            data = open(audio, 'rb').read() if os.path.exists(audio) else b''
            first = len(data) - len(data.lstrip(b'\x00'))
            if first < len(data) and len(data) - first >= (seconds + 0.5) * RATE * FRAME:
                break
            time.sleep(0.25)
        first = len(data) - len(data.lstrip(b'\x00'))
        first -= first % FRAME
        data = data[first:first + int(seconds * RATE) * FRAME]
        return np.frombuffer(data[:len(data) - len(data) % FRAME], dtype='<i2').reshape(-1, 2).astype(float) / 32768
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()


def render(tool, mid, wav, volume, more=()):
    subprocess.run([tool, mid, '-o', wav, '--volume', str(volume)] + list(more), env=dict(os.environ, SDL_AUDIODRIVER='dummy'), check=True,
                   stdout=subprocess.DEVNULL)
    with wave.open(wav, 'rb') as w:
        frames = w.readframes(w.getnframes())
        width, channels = w.getsampwidth(), w.getnchannels()
    if width != 2 or channels != 2:
        raise SystemExit('%s: expected 16-bit stereo' % wav)
    x = np.frombuffer(frames, dtype='<i2').reshape(-1, 2).astype(float) / 32768
    nz = np.nonzero(np.any(x != 0, axis=1))[0]
    return x[nz[0]:] if len(nz) else x


def band_levels(x):
    """dB per octave band of both channels' power spectrum."""
    spectrum = np.zeros(len(x) // 2 + 1)
    for c in range(2):
        spectrum += np.abs(np.fft.rfft(x[:, c])) ** 2
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    out = []
    for centre in BANDS:
        sel = (f >= centre / np.sqrt(2)) & (f < centre * np.sqrt(2))
        out.append(10 * np.log10(max(spectrum[sel].sum(), 1e-30)))
    return np.array(out)


def lag_frames(a, b, most=4410):
    """How many frames b is behind a, by cross-correlation of the mono sums."""
    n = min(len(a), len(b), RATE)
    ma, mb = a[:n].mean(axis=1), b[:n].mean(axis=1)
    c = np.fft.irfft(np.fft.rfft(mb, 2 * n) * np.conj(np.fft.rfft(ma, 2 * n)))
    c = np.concatenate([c[-most:], c[:most + 1]])
    return int(np.argmax(c)) - most


def correlation(x):
    if np.std(x[:, 0]) == 0 or np.std(x[:, 1]) == 0:
        return float('nan')
    return float(np.corrcoef(x[:, 0], x[:, 1])[0, 1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build')
    parser.add_argument('--seconds', type=float, default=8.0)
    parser.add_argument('files', nargs='+')
    args = parser.parse_args()
    app = os.path.join(args.build, 'app', 'Cavelo Player')
    player, tool = os.path.join(app, 'cavelo-player'), os.path.join(app, 'cavelo-render')
    for t in ('xdotool', 'Xvfb'):
        if not shutil.which(t):
            raise SystemExit('needs %s' % t)
    if os.environ.get('CAVELO_TEST_DISPLAY'):
        display, xvfb = os.environ['CAVELO_TEST_DISPLAY'], None
    else:
        xvfb, display = start_display(140)
        if not display:
            raise SystemExit('no X display could be started')
    worst = 0.0
    try:
        print('file: per octave band %s Hz, player - cavelo-render dB; whole level; correlation player/render; '
              'lag of the capture (frames)' % ' '.join(str(b) for b in BANDS))
        for mid in args.files:
            with tempfile.TemporaryDirectory(prefix='cavelo-capture-') as home:
                got = capture(player, display, os.path.abspath(mid), args.seconds, home)
                want = render(tool, mid, os.path.join(home, 'render.wav'), 64, ['--quality', '2'])
            if got is None or len(got) < RATE:
                print('%s: no capture' % os.path.basename(mid))
                continue
            lag = lag_frames(want, got)
            g = got[max(lag, 0):]
            w = want[max(-lag, 0):]
            n = min(len(g), len(w))
            g, w = g[:n], w[:n]
            d = band_levels(g) - band_levels(w)
            loud = band_levels(w) > band_levels(w).max() - 60  # bands with something in them
            worst = max([worst] + [abs(v) for v, l in zip(d, loud) if l])
            whole = 10 * np.log10(np.sum(g ** 2) / max(np.sum(w ** 2), 1e-30))
            print('%-28s %s  %+.2f dB  %.2f/%.2f  lag %d  largest sample difference %d of %d'
                  % (os.path.basename(mid)[:28], ' '.join('%+5.2f' % v if l else '    -' for v, l in zip(d, loud)),
                     whole, correlation(g), correlation(w), lag, round(np.abs(g - w).max() * 32768),
                     round(np.abs(w).max() * 32768)))
        print('largest band difference %.2f dB (goal 0.5)' % worst)
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()


if __name__ == '__main__':
    sys.exit(main())
