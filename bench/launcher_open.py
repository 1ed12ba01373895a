#!/usr/bin/env python3
"""The time from `vantrel-manager FILE` to the entry shown in the running
player's list (goal: under 300 ms).

Starts the player once on a private Xvfb with a fresh HOME, then runs the
launcher on a new small MIDI file again and again. For each run it gives the
time until the launcher has ended (its request written and the player woken),
until the player has taken the command file, and until a screenshot shows the
list one row longer. Screenshots are taken back to back, so the last figure
is late by up to one screenshot's time, which is given too.

usage: bench/launcher_open.py [APP_FOLDER] [--runs N]
  APP_FOLDER defaults to build/release/app/Cavelo Player (it holds
  cavelo-player and vantrel-manager)
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'player', 'e2e'))
from midi_fixture import write_midi  # noqa: E402
from xvfb_player import player_window, start_display, xdo  # noqa: E402

GOAL_MS = 300.0
ROW_TINTS = ((0xCB, 0xF1, 0xF3), (0xD5, 0xF2, 0xF3), (0xA5, 0xCF, 0xF3))
ROW_HEIGHT = 16

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser(description='Time from the launcher to the entry shown.')
parser.add_argument('app', nargs='?', default=os.path.join(root, 'build/release/app/Cavelo Player'))
parser.add_argument('--runs', type=int, default=10)
args = parser.parse_args()
player = os.path.join(args.app, 'cavelo-player')
launcher = os.path.join(args.app, 'vantrel-manager')
for program in (player, launcher):
    if not os.access(program, os.X_OK):
        sys.exit('no program at %s: build the release configuration first (bash scripts/run builds it)' % program)


def rows_shown(env, window, shot):
    """The filled rows of the list, counted down the text column."""
    subprocess.run(['import', '-window', window, '-depth', '8', shot], env=env, capture_output=True, timeout=20)
    with open(shot, 'rb') as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    if len(parts) < 5 or parts[0] != b'P6':
        return -1
    w, h, rgb = int(parts[1]), int(parts[2]), parts[4]

    def pixel(px, py):
        i = (py * w + px) * 3
        return tuple(rgb[i:i + 3]) if 0 <= px < w and 0 <= py < h else None
    first = next((py for py in range(h) if pixel(280, py) in ROW_TINTS), None)
    if first is None:
        return 0
    count = 0
    for row in range(40):
        mid = first + row * ROW_HEIGHT + ROW_HEIGHT // 2
        if not any((lambda c: c is not None and sum(c) < 200)(pixel(px, mid)) for px in range(0, 280)):
            break
        count += 1
    return count


xvfb, display = start_display(260)
if not xvfb:
    sys.exit('no Xvfb could be started')
proc = None
try:
    with tempfile.TemporaryDirectory(prefix='cavelo-bench-launcher-') as home:
        config = os.path.join(home, '.config')
        prefs = os.path.join(config, 'Vantrel Preferences')
        os.makedirs(prefs)
        with open(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
            f.write(b'\x00\x00')
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy', HOME=home,
                   XDG_CONFIG_HOME=config)
        env.pop('CAVELO_APP_DIR', None)
        commands = os.path.join(config, 'VantrelManager', 'VantrelManagerVtl.cmd')
        shot = os.path.join(home, 'shot.ppm')
        proc = subprocess.Popen([player], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        window = ''
        deadline = time.time() + 60
        while time.time() < deadline and not window:
            window = player_window(env, proc)
            time.sleep(0.2)
        if not window:
            sys.exit('the player shows no window')
        time.sleep(2.0)
        start = time.perf_counter()
        rows = rows_shown(env, window, shot)
        shot_ms = (time.perf_counter() - start) * 1000
        ended, taken, shown = [], [], []
        for run in range(args.runs):
            tune = os.path.join(home, 'tune-%02d.mid' % run)
            write_midi(tune, [(60 + run % 12, 1)])
            t0 = time.perf_counter()
            subprocess.run([launcher, tune], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=20)
            ended.append((time.perf_counter() - t0) * 1000)
            while os.path.exists(commands) and time.perf_counter() - t0 < 10:
                time.sleep(0.001)
            taken.append((time.perf_counter() - t0) * 1000)
            while rows_shown(env, window, shot) <= rows and time.perf_counter() - t0 < 10:
                pass
            shown.append((time.perf_counter() - t0) * 1000)
            rows += 1
            time.sleep(0.3)
        print('player at %s, %d runs, a screenshot takes %.0f ms' % (args.app, args.runs, shot_ms))
        for name, values in (('launcher ended', ended), ('command file taken', taken), ('entry shown', shown)):
            print('%-20s median %6.1f ms  min %6.1f  max %6.1f' % (name, statistics.median(values), min(values),
                                                                    max(values)))
        verdict = 'within' if statistics.median(shown) < GOAL_MS else 'over'
        print('goal: entry shown under %.0f ms with the player running: %s' % (GOAL_MS, verdict))
finally:
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    xvfb.kill()
    xvfb.wait()
