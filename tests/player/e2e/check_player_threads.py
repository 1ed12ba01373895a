#!/usr/bin/env python3
"""The running player under ThreadSanitizer, on the test X server with SDL's
disk audio driver: a MIDI file of guitars, a bass and a melody opened by
argument, its score view shown, then played while the keys seek, turn pages,
zoom, change the tempo, pause, stop, play again and move the selection, for
CAVELO_THREAD_SECONDS (20 by default); a MIDI file given after the player
is played instead of the authored one. Passes when ThreadSanitizer reports
nothing, the capture holds sound and the end signal quits with status 0.
Skips (77) without a test display or xdotool.

usage: check_player_threads.py PLAYER [MIDI]
"""
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from midi_fixture import _track as track, _var as var  # noqa: E402

from e2e_support import SKIP, check, default_signals, display, failures, require, wait_for, xdo  # noqa: E402
require()
LOUD = 400  # a sample above this is sound

player = sys.argv[1]
if not shutil.which('xdotool'):
    print('needs xdotool (scripts/install-deps installs it)')
    sys.exit(SKIP)
seconds = float(os.environ.get('CAVELO_THREAD_SECONDS', '20'))


def write_midi(path, bars=80, division=480):
    """Strummed nylon-guitar chords (each a plucked-string note start), an
    electric bass and a piano melody: pages enough to turn."""
    conductor = track([b'\x00\xff\x51\x03' + (500000).to_bytes(3, 'big'), b'\x00\xff\x58\x04\x04\x02\x18\x08'])
    chords = [(40, 47, 52, 55, 59, 64), (45, 52, 57, 60, 64), (43, 47, 50, 55, 59, 67), (38, 45, 50, 57, 62)]
    guitar, bass, melody = [b'\x00\xc0\x18'], [b'\x00\xc1\x21'], [b'\x00\xc2\x00']
    for bar in range(bars):
        c = chords[bar % 4]
        for beat in range(4):
            for k, p in enumerate(c):
                guitar.append((var(20) if k else b'\x00') + bytes([0x90, p, 90]))
            guitar.append(var(division - 20 * (len(c) - 1)) + bytes([0x80, c[0], 0]))
            guitar.extend(b'\x00' + bytes([0x80, p, 0]) for p in c[1:])
            root = c[0] - 12 + (7 if beat % 2 else 0)
            bass.append(b'\x00' + bytes([0x91, root, 100]))
            bass.append(var(division) + bytes([0x81, root, 0]))
        for e in range(8):
            p = 64 + (bar * 3 + e * 5) % 17
            melody.append(b'\x00' + bytes([0x92, p, 80]))
            melody.append(var(division // 2) + bytes([0x82, p, 0]))
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 1, 4, division) + conductor + track(guitar) + track(bass)
                + track(melody))


def main_window(proc):
    for w in xdo('search', '--onlyvisible', '--pid', str(proc.pid), '--name', '.').split():
        if xdo('getwindowname', w).strip() == 'Cavelo Player':
            return w
    return ''


def loud(path):
    try:
        with open(path, 'rb') as f:
            data = f.read()
    except OSError:
        return False
    samples = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
    return any(abs(v) > LOUD for v in samples)


# Each step a key and the pause after it: pages both ways, seeks, zoom, the
# tempo, pause and resume, stop and play, the selection down and up.
STEPS = [('Next', 0.6), ('Next', 0.6), ('Prior', 0.6), ('6', 0.5), ('5', 0.5), ('plus', 0.6), ('minus', 0.6),
         ('9', 0.4), ('8', 0.4), ('p', 0.5), ('p', 0.5), ('Return', 0.5), ('space', 0.8), ('Down', 0.3),
         ('Up', 0.3), ('space', 0.3), ('space', 0.8)]

with tempfile.TemporaryDirectory(prefix='cavelo-threads-') as home:
    config = os.path.join(home, '.config')
    prefs = os.path.join(config, 'Vantrel Preferences')
    os.makedirs(prefs)
    with open(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    tune = os.path.join(home, 'guitars.mid')
    if len(sys.argv) > 2:
        shutil.copyfile(sys.argv[2], tune)
    else:
        write_midi(tune)
    capture = os.path.join(home, 'audio.raw')
    reports = os.path.join(home, 'tsan')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=capture,
               HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
               XDG_CACHE_HOME=os.path.join(home, '.cache'), XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'),
               TSAN_OPTIONS='halt_on_error=0:report_signal_unsafe=0:log_path=' + reports)
    env.pop('CAVELO_APP_DIR', None)
    heard = False
    with open(os.path.join(home, 'stderr.txt'), 'wb') as err:
        proc = subprocess.Popen([player, tune], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err, preexec_fn=default_signals)
    try:
        window = wait_for(lambda: proc.poll() is None and main_window(proc), 60, 0.2)
        if check('the window is shown', window):
            xdo('windowfocus', '--sync', window)
            time.sleep(1.0)
            # The score view beside the list: its button at the top right,
            # then a window large enough for a page.
            g = dict(kv.split('=', 1) for kv in xdo('getwindowgeometry', '--shell', window).split() if '=' in kv)
            xdo('mousemove', str(int(g['X']) + int(g['WIDTH']) - 20), str(int(g['Y']) + 60))
            time.sleep(0.3)
            xdo('click', '1')
            time.sleep(1.5)
            xdo('windowsize', window, '1200', '780')
            time.sleep(1.5)
            xdo('windowfocus', '--sync', window)
            xdo('key', 'space')
            start = time.time()
            step = 0
            while time.time() - start < seconds and proc.poll() is None:
                key, pause = STEPS[step % len(STEPS)]
                xdo('key', key)
                time.sleep(pause)
                step += 1
                # Each start of the output writes the capture afresh.
                heard = heard or loud(capture)
            print('%d keys in %.0f s' % (step, time.time() - start))
            check('the player still runs', proc.poll() is None)
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            check('the end signal quits the player', False)
        # ThreadSanitizer's exit status 66 says it reported; its reports say what.
        check('status 0, got %s' % proc.returncode, proc.returncode == 0)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    found = []
    for path in sorted(glob.glob(reports + '*')):
        with open(path, errors='replace') as f:
            text = f.read()
        if 'ThreadSanitizer' in text:
            found.append(text)
    if not check('no ThreadSanitizer report, got %d' % len(found), not found):
        print(found[0][:6000])
    check('the capture holds sound', heard or loud(capture))
    with open(os.path.join(home, 'stderr.txt'), errors='replace') as f:
        tail = f.read()[-2000:]
    if failures and tail:
        print('player stderr:', tail)

sys.exit(1 if failures else 0)
