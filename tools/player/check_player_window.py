#!/usr/bin/env python3
"""The player window as a new user first meets it, on the test X server
(CAVELO_TEST_DISPLAY): with a fresh HOME, cavelo-player writes "Starting" to
its log, shows dialog 129 at 200,200 in 600 x 400, looks like the reviewed
reference picture, installs the staged sample play list in its documents, and
Ctrl-Q ends it with status 0 after it saved its preferences and logged
"Closing". Skips (77) without a test display, xdotool
or ImageMagick.

usage: check_player_window.py PLAYER REFERENCE.png [ACTUAL.png]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
player, reference = sys.argv[1], sys.argv[2]
actual_out = sys.argv[3] if len(sys.argv) > 3 else ''
display = os.environ.get('CAVELO_TEST_DISPLAY', '')
if not display:
    print('no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)')
    sys.exit(SKIP)
for tool in ('xdotool', 'import', 'compare'):
    if not shutil.which(tool):
        print('needs %s (scripts/install-deps installs it)' % tool)
        sys.exit(SKIP)

failures = []


def check(what, condition):
    if not condition:
        failures.append(what)
        print('FAIL:', what)


def player_windows(found):
    # The search also matches the menu bar's window: keep the one titled so.
    return [w for w in found.split() if subprocess.run(['xdotool', 'getwindowname', w], env=x, capture_output=True,
                                                       text=True).stdout.strip() == 'Cavelo Player']


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return b''


with tempfile.TemporaryDirectory(prefix='cavelo-player-home-') as home:
    config = os.path.join(home, '.config')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy', HOME=home,
               XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
               XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'))
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lsan-suppressions.txt')
    env['LSAN_OPTIONS'] = 'suppressions=' + suppressions
    env.pop('CAVELO_APP_DIR', None)
    x = dict(os.environ, DISPLAY=display)
    prefs_folder = os.path.join(config, 'Vantrel Preferences')
    log = os.path.join(prefs_folder, 'CV-log.txt')
    # The pointer rests outside the window: over an item it would show that
    # item's hover help in the band.
    subprocess.run(['xdotool', 'mousemove', '1270', '790'], env=x, capture_output=True, timeout=10)
    proc = subprocess.Popen([player], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    window = ''
    try:
        deadline = time.time() + 30
        while time.time() < deadline and proc.poll() is None and (not window or b'Starting' not in read(log)):
            if not window:
                # This process's own window: an earlier run's may still be going away.
                found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(proc.pid), '--name',
                                        '^Cavelo Player$'], env=x, capture_output=True, text=True)
                windows = player_windows(found.stdout)
                window = windows[0] if windows else ''
            time.sleep(0.1)
        check('"Starting" in the log', b'Starting' in read(log))
        check('the window is shown', window != '')
        if window:
            # Let the first update be drawn and flushed, then take the window
            # again: the native window may have been made anew while the
            # program placed it.
            time.sleep(1.0)
            found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(proc.pid), '--name',
                                    '^Cavelo Player$'], env=x, capture_output=True, text=True)
            if player_windows(found.stdout):
                window = player_windows(found.stdout)[-1]
            with tempfile.TemporaryDirectory(prefix='cavelo-shot-') as shots:
                shot = os.path.join(shots, 'window.png')
                ref_size = subprocess.run(['identify', '-format', '%wx%h', reference], capture_output=True,
                                          text=True).stdout
                # The screen's copy of the window's place: a capture of the window
                # itself can wait on the program. A window another program is still
                # taking away may lie over it for a moment, so the capture is tried
                # again, the window raised, before it counts as different.
                size, differing = '', -1
                for attempt in range(3):
                    subprocess.run(['xdotool', 'windowraise', window], env=x, capture_output=True, timeout=10)
                    time.sleep(0.5)
                    shell = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], env=x,
                                           capture_output=True, text=True).stdout
                    g = dict(line.split('=', 1) for line in shell.split() if '=' in line)
                    crop = '%sx%s+%s+%s' % (g.get('WIDTH'), g.get('HEIGHT'), g.get('X'), g.get('Y'))
                    try:
                        grab = subprocess.run(['import', '-window', 'root', '-crop', crop, '+repage', shot],
                                              env=x, capture_output=True, text=True, timeout=20)
                        if not os.path.exists(shot):
                            print('attempt %d: no screenshot of %s: %s' % (attempt + 1, crop, grab.stderr.strip()))
                    except subprocess.TimeoutExpired:
                        print('the screenshot did not answer')
                        continue
                    if actual_out and os.path.exists(shot):
                        shutil.copyfile(shot, actual_out)
                    size = '' if not os.path.exists(shot) else subprocess.run(
                        ['identify', '-format', '%wx%h', shot], capture_output=True, text=True).stdout
                    if size != ref_size:
                        continue
                    # Antialiased text may differ by a few levels; anything else is a change.
                    diff = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '8%', reference, shot, 'null:'],
                                          capture_output=True, text=True)
                    differing = float((diff.stderr.split() or ['1e9'])[0])
                    if differing <= 40:
                        break
                    print('attempt %d: %d pixels differ' % (attempt + 1, differing))
                check('the window is %s like the reference, got %s' % (ref_size, size), size == ref_size)
                if size == ref_size:
                    check('the window looks like the reference (%d pixels differ)' % differing,
                          0 <= differing <= 40)
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], env=x, capture_output=True, timeout=10)
            time.sleep(0.3)
            subprocess.run(['xdotool', 'key', 'ctrl+q'], env=x, capture_output=True, timeout=10)
        try:
            out, err = proc.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            check('Ctrl-Q ends the program', False)
        check('status 0, got %s; stderr %r' % (proc.returncode, err[-600:]), proc.returncode == 0)
        prefs = read(os.path.join(prefs_folder, 'CaveloPlayerPrefv640.cfg'))
        check('the preferences are saved, version 4: %r' % prefs[:4], prefs[:2] == b'\x00\x04')
        check('"Closing" in the log', b'Closing' in read(log))
        check('"Vantrel Documents" made', os.path.isdir(os.path.join(home, 'Documents', 'Vantrel Documents')))
        # The first start installed the staged sample list and its tunes.
        staged = os.path.join(os.path.dirname(os.path.abspath(player)), 'Samples')
        installed = os.path.join(home, 'Documents', 'Vantrel Documents', 'Cavelo Player', 'sample')
        names = sorted(os.listdir(staged)) if os.path.isdir(staged) else []
        check('the build staged sample.box', 'sample.box' in names)
        for name in names:
            check('sample %s installed as staged' % name,
                  read(os.path.join(installed, name)) == read(os.path.join(staged, name)))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

sys.exit(1 if failures else 0)
