#!/usr/bin/env python3
"""The loading message of the score view, seen on the screen while the
running player reads a large score (on an Xvfb of its own). A small MIDI
tune and the score are added to the list through the launcher's command
file; Up then Down opens the score, and the screen is taken every few
tens of milliseconds until the page replaces the message.

Prints: whether the green "Loading:" message was seen, after how many
seconds from the key, and how long the read took until it was gone.

usage: bench/player_loading_band.py PLAYER [SCORE [SECONDS]]
(SCORE defaults to the largest file of ../shared/testdata/music21/musicxml/,
SECONDS, the longest wait for the page, to 120;
exits 77 without Xvfb, xdotool or ImageMagick)
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_player import player_window, start_display, xdo  # noqa: E402

for tool in ('Xvfb', 'xdotool', 'import'):
    if not shutil.which(tool):
        print('needs %s' % tool)
        sys.exit(77)
player = sys.argv[1]
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
corpus = os.path.join(root, '..', 'shared', 'testdata', 'music21', 'musicxml')
score = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else max(glob.glob(os.path.join(corpus, '*')), key=os.path.getsize)

limit = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0

# A one-track MIDI file: two notes.
TUNE = (b'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk\x00\x00\x00\x14'
        b'\x00\x90\x3c\x60\x83\x60\x80\x3c\x40\x00\x90\x40\x60\x83\x60\x80\x40\x40\x00\xff\x2f\x00')


def green_pixels(env, window, shot):
    geometry = xdo(env, 'getwindowgeometry', '--shell', window)
    place = dict(line.split('=', 1) for line in geometry.splitlines() if '=' in line)
    crop = '%sx%s+%s+%s' % (place.get('WIDTH', 0), place.get('HEIGHT', 0), place.get('X', 0), place.get('Y', 0))
    subprocess.run(['import', '-window', 'root', '-crop', crop, '-depth', '8', shot], env=env, capture_output=True,
                   timeout=20)
    data = open(shot, 'rb').read() if os.path.exists(shot) else b''
    parts = data.split(maxsplit=4)
    if len(parts) < 5:
        return 0
    rgb = parts[4]
    return sum(1 for i in range(0, len(rgb) - 2, 3 * 3)
               if rgb[i + 1] > 0x80 and rgb[i] < 0x40 and rgb[i + 2] < 0x40)


xvfb, display = start_display()
if not xvfb:
    print('no display')
    sys.exit(77)
try:
    with tempfile.TemporaryDirectory(prefix='cavelo-loading-') as home:
        config = os.path.join(home, '.config')
        prefs = os.path.join(config, 'Vantrel Preferences')
        os.makedirs(prefs)
        with open(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
            f.write(b'\x00\x00')
        tune = os.path.join(home, 'tune.mid')
        with open(tune, 'wb') as f:
            f.write(TUNE)
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy', HOME=home,
                   XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
                   XDG_CACHE_HOME=os.path.join(home, '.cache'), XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'))
        env.pop('CAVELO_APP_DIR', None)
        proc = subprocess.Popen([player], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        window = ''
        for _ in range(300):
            window = player_window(env, proc)
            if window:
                break
            time.sleep(0.1)
        if not window:
            print('no window')
            sys.exit(1)
        time.sleep(1.0)
        commands = os.path.join(config, 'VantrelManager', 'VantrelManagerVtl.cmd')
        os.makedirs(os.path.dirname(commands), exist_ok=True)
        with open(commands, 'w') as f:
            f.write('open %s\nopen %s\n' % (tune, os.path.abspath(score)))
        root_window = [line.split()[3] for line in subprocess.run(['xwininfo', '-root'], env=env, capture_output=True,
                                                                   text=True).stdout.splitlines() if 'Window id' in line]
        if root_window:
            xdo(env, 'windowfocus', root_window[0])
            time.sleep(0.4)
        xdo(env, 'windowfocus', '--sync', window)
        for _ in range(600):
            if not os.path.exists(commands):
                break
            time.sleep(0.1)
        time.sleep(2.0)
        xdo(env, 'key', 'Up')
        time.sleep(1.5)
        shot = os.path.join(home, 'shot.ppm')
        pressed = time.monotonic()
        xdo(env, 'key', 'Down')
        seen, gone, alerts, peak = None, None, 0, 0
        while time.monotonic() - pressed < limit:
            # What the read left out comes as an alert over the window.
            others = [w for w in xdo(env, 'search', '--onlyvisible', '--pid', str(proc.pid), '--name', '.').split()
                      if w != window and xdo(env, 'getwindowname', w).strip() != 'Cavelo Player'
                      and 'menu' not in xdo(env, 'getwindowname', w).lower()]
            if others:
                alerts += 1
                xdo(env, 'windowfocus', '--sync', others[-1])
                xdo(env, 'key', 'Return')
                time.sleep(0.3)
                continue
            green = green_pixels(env, window, shot)
            now = time.monotonic() - pressed
            if green > 30 and seen is None:
                seen, peak = now, green
                shutil.copy(shot, os.path.join(tempfile.gettempdir(), 'cavelo-loading-band.ppm'))
            # The control bar's icons have some green of their own.
            if seen is not None and green * 4 < peak:
                gone = now
                break
        print('score: %s (%d bytes)' % (os.path.basename(score), os.path.getsize(score)))
        print('loading message seen: %s' % ('after %.2f s' % seen if seen is not None else 'no'))
        print('alerts answered: %d' % alerts)
        print('gone (page shown): %s' % ('after %.2f s' % gone if gone is not None else 'not within %d s' % limit))
        if seen is not None:
            print('screenshot: %s' % os.path.join(tempfile.gettempdir(), 'cavelo-loading-band.ppm'))
        proc.kill()
        proc.wait()
finally:
    xvfb.kill()
    xvfb.wait()
