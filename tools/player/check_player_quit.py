#!/usr/bin/env python3
"""The program as a user meets it, on the test X server (CAVELO_TEST_DISPLAY):
cavelo-player starts, shows its window, writes the launcher's app-path file,
and Ctrl-Q typed into its window ends it with status 0. Skips (77) without a
test display or xdotool.

usage: check_player_quit.py PLAYER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
player = sys.argv[1]
display = os.environ.get('CAVELO_TEST_DISPLAY', '')
if not display:
    print('no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)')
    sys.exit(SKIP)
if not shutil.which('xdotool'):
    print('needs xdotool (scripts/install-deps installs it)')
    sys.exit(SKIP)

failures = []


def check(what, condition):
    if not condition:
        failures.append(what)
        print('FAIL:', what)


with tempfile.TemporaryDirectory(prefix='cavelo-player-') as config:
    # The whole account in the temporary folder: the documents too, where a
    # first start puts "Vantrel Documents" and the sample list.
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', HOME=config, XDG_CONFIG_HOME=config,
               XDG_DOCUMENTS_DIR=os.path.join(config, 'Documents'))
    # Not a first start: preferences of version 0 (no settings), so no
    # sample list is opened and the window alone is quit.
    os.makedirs(os.path.join(config, 'Vantrel Preferences'))
    with open(os.path.join(config, 'Vantrel Preferences', 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lsan-suppressions.txt')
    env['LSAN_OPTIONS'] = 'suppressions=' + suppressions
    env.pop('CAVELO_APP_DIR', None)
    # The plain key below is the list's "add files": its panel is cancelled
    # at once, as a scripted run without answers does.
    env['CAVELO_FILE_PANEL_ANSWERS'] = ''
    x = dict(os.environ, DISPLAY=display)
    proc = subprocess.Popen([player], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    window = ''
    try:
        deadline = time.time() + 20
        while time.time() < deadline and not window and proc.poll() is None:
            found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Cavelo Player$'],
                                   env=x, capture_output=True, text=True)
            # The search also matches the menu bar's window: keep the one titled so.
            titled = [w for w in found.stdout.split() if subprocess.run(
                ['xdotool', 'getwindowname', w], env=x, capture_output=True, text=True).stdout.strip() == 'Cavelo Player']
            window = titled[0] if titled else ''
            if not window:
                time.sleep(0.1)
        check('the window is shown', window != '')
        if window:
            subprocess.run(['xdotool', 'windowactivate', '--sync', window], env=x, capture_output=True, timeout=10)
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], env=x, capture_output=True, timeout=10)
            time.sleep(0.3)
            # A plain key first: it must not end the program.
            subprocess.run(['xdotool', 'key', '--window', window, 'a'], env=x, capture_output=True, timeout=10)
            time.sleep(0.3)
            check('a plain key does not quit', proc.poll() is None)
            subprocess.run(['xdotool', 'key', 'ctrl+q'], env=x, capture_output=True, timeout=10)
        try:
            out, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            check('Ctrl-Q ends the program', False)
        check('status 0, got %s; stderr %r' % (proc.returncode, err[-600:]), proc.returncode == 0)
        check('the start-up line on stderr: %r' % err[:200], b'*** Oxel release 64 bits starting' in err)
        check('nothing on stdout: %r' % out[:200], out == b'')
        app_path = os.path.join(config, 'VantrelManager', 'VantrelManagerAppVtl.cmd')
        check('the launcher\'s app-path file', os.path.isfile(app_path))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

sys.exit(1 if failures else 0)
