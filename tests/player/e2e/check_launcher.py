#!/usr/bin/env python3
"""The launcher and one running player, on the test X server
(CAVELO_TEST_DISPLAY), as a user whose desktop knows our files: in a fresh
HOME with our MIME package and the launcher's desktop entry registered in a
fresh XDG_DATA_HOME.

1. With no player running, `vantrel-manager` on a file starts the player
   (from the applications folder beside its own), which shows the file.
2. With the player running, `xdg-open` on a real MIDI file adds it after the
   current entry (a screenshot is kept), the command file is removed, and
   there is still one player process.
3. A second `cavelo-player` ends with status 0 and the first one takes the
   keyboard focus (the test server runs no window manager, so the focus
   stands for the active window).

Skips (77) without a test display, xdotool, ImageMagick, xdg-open or
update-mime-database.

usage: check_launcher.py LAUNCHER PLAYER MIME_XML LAUNCHER_DESKTOP SCREENSHOT
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from midi_fixture import cut_midi, write_midi  # noqa: E402

from e2e_support import check, display, failures, list_rows, require, screenshot_to, wait_for, x, xdo  # noqa: E402
require('xdotool', 'import', 'xdg-open', 'xdg-mime', 'update-mime-database', 'xwininfo')
# A General MIDI file nobody here wrote (Debian's planetblupi-music-midi),
# its first beats: the whole file takes seconds to read.
REAL_MIDI = '/usr/share/planetblupi/music/music005.mid'
REAL_BEATS = 12

launcher, player, package, launcher_entry, screenshot_out = sys.argv[1:6]


def players_of(home):
    """The pids of the player processes started with this HOME."""
    found = []
    real = os.path.realpath(player)
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath('/proc/%s/exe' % entry) != real:
                continue
            with open('/proc/%s/environ' % entry, 'rb') as f:
                if ('HOME=%s' % home).encode() in f.read().split(b'\0'):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def window_of(pid):
    found = xdo('search', '--onlyvisible', '--pid', str(pid), '--name', '^Cavelo Player$').split()
    found = [w for w in found if xdo('getwindowname', w).strip() == 'Cavelo Player']
    return found[-1] if found else ''


def geometry(window):
    shell = xdo('getwindowgeometry', '--shell', window)
    g = dict(line.split('=', 1) for line in shell.split() if '=' in line)
    return tuple(int(g.get(k, -1)) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))


def rows_now(window, shot):
    image = screenshot_to(shot)
    if not image:
        return None, []
    wx, wy, _, _ = geometry(window)
    return list_rows(image, wx, wy)


def run_detached(args, env, timeout):
    """Runs a program whose children may outlive it: their output goes to a
    file, not to a pipe the wait would hang on. (status, its error output)."""
    with tempfile.TemporaryFile() as err:
        try:
            status = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            status = None
        err.seek(0)
        return status, err.read().decode(errors='replace')


def root_window():
    lines = subprocess.run(['xwininfo', '-root'], env=x, capture_output=True, text=True).stdout.splitlines()
    ids = [line.split()[3] for line in lines if 'Window id' in line]
    return ids[0] if ids else ''


with tempfile.TemporaryDirectory(prefix='cavelo-launcher-') as home:
    config = os.path.join(home, '.config')
    data_home = os.path.join(home, '.local', 'share')
    music = os.path.join(home, 'music')
    bin_folder = os.path.join(home, 'bin')
    for folder in (music, bin_folder, os.path.join(data_home, 'applications'), os.path.join(data_home, 'mime',
                                                                                                'packages')):
        os.makedirs(folder)
    # The launcher on the user's path as after `cmake --install` (a link);
    # it finds the player's application folder beside its own.
    os.symlink(os.path.realpath(launcher), os.path.join(bin_folder, 'vantrel-manager'))
    shutil.copy(launcher_entry, os.path.join(data_home, 'applications'))
    shutil.copy(package, os.path.join(data_home, 'mime', 'packages'))
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy', HOME=home,
               XDG_CONFIG_HOME=config, XDG_DATA_HOME=data_home, XDG_DATA_DIRS='/usr/share',
               XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'),
               PATH=bin_folder + ':/usr/bin:/bin')
    env.pop('XDG_CURRENT_DESKTOP', None)
    env.pop('CAVELO_APP_DIR', None)
    env['LSAN_OPTIONS'] = 'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          '..', '..', '..', 'tools', 'player', 'lsan-suppressions.txt')
    subprocess.run(['update-mime-database', os.path.join(data_home, 'mime')], env=env, capture_output=True)
    subprocess.run(['xdg-mime', 'default', 'vantrel-manager.desktop', 'audio/midi'], env=env, capture_output=True)
    prefs_folder = os.path.join(config, 'Vantrel Preferences')
    os.makedirs(prefs_folder)
    # Not a first start: the list starts empty instead of with the sample list.
    with open(os.path.join(prefs_folder, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    commands = os.path.join(config, 'VantrelManager', 'VantrelManagerVtl.cmd')
    first = os.path.join(music, 'first-tune.mid')
    write_midi(first, [(60, 1), (64, 1)])
    real = os.path.join(music, 'real.mid')
    if os.path.exists(REAL_MIDI):
        cut_midi(REAL_MIDI, real, REAL_BEATS)
    else:
        print('%s is missing (planetblupi-music-midi): a file of ours stands in' % REAL_MIDI)
        write_midi(real, [(67, 1), (72, 1)] * 4)
    shot = os.path.join(home, 'screen.ppm')
    started = []
    try:
        # ---- 1. None running: the launcher starts the player ----
        status, said = run_detached(['vantrel-manager', first], env, 20)
        check('the launcher ends with status 0, got %s (%s)' % (status, said.strip()[-300:]), status == 0)
        pids = wait_for(lambda: players_of(home), 10)
        started = list(pids)
        check('the launcher started one player, got %s' % pids, len(pids) == 1)
        window = wait_for(lambda: window_of(pids[0]) if pids else '', 20)
        if not check('the started player shows its window', window != ''):
            raise SystemExit(1)
        rows = wait_for(lambda: (lambda r: r if len(r[1]) == 1 else None)(rows_now(window, shot)), 10)
        check('the started player shows the file it was given, got %s' % (rows,), rows is not None)
        check('its command file is removed', not os.path.exists(commands))

        # ---- 2. Running: xdg-open on a real MIDI file ----
        status, said = run_detached(['xdg-open', real], env, 20)
        check('xdg-open ends with status 0, got %s (%s)' % (status, said.strip()[-300:]), status == 0)
        rows = wait_for(lambda: (lambda r: r if len(r[1]) == 2 else None)(rows_now(window, shot)), 10)
        if check('xdg-open adds the file to the running player\'s list, got %s (%s)'
                 % (rows, said.strip()[-400:]), rows is not None):
            shutil.copy(shot, screenshot_out)
            selected, extents = rows
            # "first-tune.mid" then "real.mid": the shorter name comes second.
            check('the new entry comes after the current one, got text ends %s' % extents,
                  extents[1] < extents[0])
        check('the command file is removed', wait_for(lambda: not os.path.exists(commands), 5))
        pids = players_of(home)
        check('still one player process, got %s' % pids, pids == started)

        # ---- 3. A second start: it ends, the first comes to the front ----
        root = root_window()
        if root:
            xdo('windowfocus', root)
        check('the focus left the player first', xdo('getwindowfocus').strip() != window)
        status, said = run_detached([player], env, 30)
        check('a second cavelo-player ends with status 0, got %s (%s)' % (status, said[-300:]), status == 0)
        focused = wait_for(lambda: xdo('getwindowfocus').strip() == window, 5)
        check('the first player has the focus again (focus on %s, its window %s)'
              % (xdo('getwindowfocus').strip(), window), focused)
        check('still one player process after the second start', players_of(home) == started)

        # The desktop's end request (the list changed: Ctrl-Q would ask).
        os.kill(started[0], 15)
        gone = wait_for(lambda: players_of(home) == [], 10)
        check('the player ends on the desktop\'s request', gone)
        check('its socket is removed at the end',
              not os.path.exists(os.path.join(config, 'VantrelManager', 'VantrelManagerVtl.sock')))
    finally:
        for pid in players_of(home):
            if pid in started:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass

if failures:
    print('%d failure(s)' % len(failures))
    sys.exit(1)
print('the launcher and the running player work together')
