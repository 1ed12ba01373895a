#!/usr/bin/env python3
"""The time from start to the first page drawn, on a warm start.

Starts the release player again and again as one user with a fresh HOME.
The first start installs what a new user gets (the sound base, the themes,
the sample list) and is reported on its own; each later start is a warm one
(the system's file cache and the user's installed data in place). Before each
start the preferences file is removed, so that every start opens the sample
list and draws page 1 of its first entry. The player's start-up probe
(CAVELO_STARTUP_PROBE) writes the milliseconds from its program body's start
to "Starting" and to the first page drawn; the wall time from the launch of
the process to that line is given too. Needs Xvfb (a private server is
started) or --display.

usage: bench/player_startup.py [PLAYER] [--runs N] [--display :N]
  PLAYER defaults to build/release/app/Cavelo Player/cavelo-player
"""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_MS = 300.0

parser = argparse.ArgumentParser(description='Time from start to the first page drawn, warm.')
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser.add_argument('player', nargs='?', default=os.path.join(root, 'build/release/app/Cavelo Player/cavelo-player'))
parser.add_argument('--runs', type=int, default=7)
parser.add_argument('--display', default='')
parser.add_argument('--timeout', type=float, default=20.0)
args = parser.parse_args()

if not os.access(args.player, os.X_OK):
    sys.exit('no player at %s: build the release configuration first (bash scripts/run builds it)' % args.player)

xvfb = None
display = args.display
if not display:
    if not shutil.which('Xvfb'):
        sys.exit('needs Xvfb or --display')
    for n in range(90, 140):
        if not os.path.exists('/tmp/.X11-unix/X%d' % n) and not os.path.exists('/tmp/.X%d-lock' % n):
            display = ':%d' % n
            break
    xvfb = subprocess.Popen(['Xvfb', display, '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(50):
        if os.path.exists('/tmp/.X11-unix/X' + display[1:]):
            break
        time.sleep(0.1)


def one_run(home):
    """(ms to "Starting", ms to the first page, wall ms to the first page) or None."""
    config = os.path.join(home, '.config')
    prefs = os.path.join(config, 'Vantrel Preferences', 'CaveloPlayerPrefv640.cfg')
    if os.path.exists(prefs):
        os.remove(prefs)
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy', HOME=home,
               XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local/share'),
               XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'), XDG_CACHE_HOME=os.path.join(home, '.cache'),
               CAVELO_STARTUP_PROBE='1')
    env.pop('CAVELO_APP_DIR', None)
    launched = time.monotonic()
    proc = subprocess.Popen([args.player], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    steps, buffer, wall = {}, b'', None
    try:
        deadline = launched + args.timeout
        while 'first page drawn' not in steps and time.monotonic() < deadline and proc.poll() is None:
            ready, _, _ = select.select([proc.stderr], [], [], 0.05)
            if not ready:
                continue
            chunk = os.read(proc.stderr.fileno(), 4096)
            if not chunk:
                break
            buffer += chunk
            while b'\n' in buffer:
                line, buffer = buffer.split(b'\n', 1)
                text = line.decode(errors='replace')
                if text.startswith('startup: ') and text.endswith(' ms'):
                    step, ms = text[len('startup: '):-3].rsplit(' ', 1)
                    steps[step] = float(ms)
                    if step == 'first page drawn':
                        wall = (time.monotonic() - launched) * 1000
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if 'first page drawn' not in steps:
        return None
    return steps.get('Starting', float('nan')), steps['first page drawn'], wall


try:
    with tempfile.TemporaryDirectory(prefix='cavelo-startup-home-') as home:
        results = []
        for run in range(args.runs + 1):
            result = one_run(home)
            if result is None:
                sys.exit('run %d: no "first page drawn" from the probe within %.0f s' % (run + 1, args.timeout))
            if run == 0:
                print('%-34s %7.1f ms (in program), %7.1f ms (wall)' % ('first start, to the first page', result[1],
                                                                          result[2]))
            else:
                results.append(result)
        for name, column in (('to "Starting" (in program)', 0), ('to the first page (in program)', 1),
                             ('launch to the first page (wall)', 2)):
            values = [r[column] for r in results]
            print('%-34s median %7.1f ms   min %7.1f   max %7.1f' % (name, statistics.median(values), min(values),
                                                                      max(values)))
        median = statistics.median(r[2] for r in results)
        print('goal: under %.0f ms from start to the first page: %s (%d warm runs)' %
              (GOAL_MS, 'met' if median < GOAL_MS else 'NOT met', len(results)))
finally:
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
