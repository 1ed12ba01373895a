#!/usr/bin/env python3
"""The running player given a FIFO, a socket and a device on each road a
file reaches it: as arguments, as "open" lines of the launcher's command
file, as the last play list of the preferences, and as the preferences file
itself. Each is refused without the program stopping in open(): the refusal
(one alert for all the files of one request) is on the screen within a few
seconds, the window answers afterwards (a screenshot, Ctrl-Q heard), and the
program ends with status 0. Then SIGTERM and SIGINT end it with status 0,
the preferences written, and what killed writers left in the preferences
and cache folders is gone after a start. A file of the list damaged after it
was added shows, opened, the view's load error in red, and the next entry
opens in its place. Skips (77) without a test display,
xdotool or ImageMagick.

usage: check_special_files.py PLAYER
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from midi_fixture import write_midi  # noqa: E402

from e2e_support import alert_window, check, default_signals, display, failures, pixel, require, screenshot_to, wait_for, windows_of, x, xdo  # noqa: E402
require('xdotool', 'import', 'xwininfo')
PREFS = 'CaveloPlayerPrefv640.cfg'

player = sys.argv[1]


def main_window(proc):
    found = [w for w in windows_of(proc) if xdo('getwindowname', w).strip() == 'Cavelo Player']
    return found[-1] if found else ''


def pstring(text):
    data = text.encode()
    return bytes([len(data)]) + data


def prefs_with_list(folder, name):
    # Version 1: the list's folder and name, scheme, play mode, the window.
    return struct.pack('>h', 1) + pstring(folder) + pstring(name) + struct.pack('>6h', 0, 2, 100, 100, 500, 700)


def responsive(proc, window, shots, label):
    """A screenshot after the refusal, and the window still taking keys."""
    shot = os.path.join(shots, label + '.png')
    subprocess.run(['import', '-window', 'root', shot], env=x, capture_output=True, timeout=20)
    check('%s: a screenshot after the refusal' % label, os.path.getsize(shot) > 0 if os.path.exists(shot) else False)
    return shot


def quit_player(proc, window, label):
    for _ in range(2):
        xdo('windowfocus', '--sync', window)
        time.sleep(0.2)
        xdo('key', 'ctrl+q')
        try:
            proc.wait(timeout=8)
            break
        except subprocess.TimeoutExpired:
            pass
    if proc.poll() is None:
        proc.kill()
        proc.wait()
        check('%s: Ctrl-Q ends the program' % label, False)
    check('%s: status 0, got %s' % (label, proc.returncode), proc.returncode == 0)


with tempfile.TemporaryDirectory(prefix='cavelo-special-') as home:
    config = os.path.join(home, '.config')
    prefs_folder = os.path.join(config, 'Vantrel Preferences')
    commands = os.path.join(config, 'VantrelManager', 'VantrelManagerVtl.cmd')
    special = os.path.join(home, 'special')
    shots = os.path.join(home, 'shots')
    os.makedirs(special)
    os.makedirs(shots)
    fifo = os.path.join(special, 'fifo.mid')
    os.mkfifo(fifo)
    sock_path = os.path.join(special, 'socket.mid')
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(sock_path)
    device = os.path.join(special, 'device.mid')
    os.symlink('/dev/zero', device)
    kinds = {'fifo': fifo, 'socket': sock_path, 'device': device}
    tune = os.path.join(home, 'tune.mid')
    write_midi(tune, [(60, 1), (64, 1)])
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy', HOME=home,
               XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
               XDG_CACHE_HOME=os.path.join(home, '.cache'), XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'))
    env['LSAN_OPTIONS'] = 'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          '..', '..', '..', 'tools', 'player', 'lsan-suppressions.txt')
    env.pop('CAVELO_APP_DIR', None)
    figures = []

    def fresh_prefs(data=b'\x00\x00'):
        shutil.rmtree(prefs_folder, ignore_errors=True)
        os.makedirs(prefs_folder)
        if data is not None:
            with open(os.path.join(prefs_folder, PREFS), 'wb') as f:
                f.write(data)

    def start(args=()):
        err = open(os.path.join(home, 'stderr.txt'), 'wb')
        began = time.time()
        proc = subprocess.Popen([player] + list(args), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err, preexec_fn=default_signals)
        window = wait_for(lambda: proc.poll() is None and main_window(proc), 30, 0.05)
        return proc, window or '', began

    def refused(label, proc, window, since, expect_alert=True):
        if not check('%s: the window is shown' % label, window != ''):
            proc.kill()
            proc.wait()
            return
        if expect_alert:
            alert = wait_for(lambda: alert_window(proc, window), 10)
            seconds = time.time() - since
            figures.append('%s: alert after %.3f s' % (label, seconds))
            check('%s: the refusal is shown' % label, alert != '')
            check('%s: still running' % label, proc.poll() is None)
            if alert:
                xdo('windowfocus', '--sync', alert)
                xdo('key', 'Return')
                gone = wait_for(lambda: alert_window(proc, window) == '', 5, 0.05)
                check('%s: the alert goes with Return' % label, gone)
        else:
            time.sleep(1.0)
            check('%s: still running' % label, proc.poll() is None)
        responsive(proc, window, shots, label.replace(' ', '-'))
        quit_player(proc, window, label)

    # ---- As arguments: the three at once, one alert ----
    fresh_prefs()
    proc, window, began = start(list(kinds.values()))
    refused('arguments', proc, window, began)

    # ---- As "open" lines of the command file, one request ----
    fresh_prefs()
    proc, window, _ = start()
    if window:
        time.sleep(1.0)
        os.makedirs(os.path.dirname(commands), exist_ok=True)
        with open(commands, 'w') as f:
            f.write(''.join('open %s\n' % p for p in kinds.values()))
        # The layer reads the command file when the program comes to the front.
        root = [line.split()[3] for line in subprocess.run(['xwininfo', '-root'], env=x, capture_output=True,
                                                            text=True).stdout.splitlines() if 'Window id' in line]
        if root:
            xdo('windowfocus', root[0])
            time.sleep(0.4)
        asked = time.time()
        xdo('windowfocus', '--sync', window)
        refused('command file', proc, window, asked)
    else:
        refused('command file', proc, window, time.time())

    # ---- As the last play list of the preferences ----
    for kind, path in kinds.items():
        fresh_prefs(prefs_with_list(special, os.path.basename(path)))
        proc, window, began = start()
        refused('last list %s' % kind, proc, window, began)

    # ---- As the preferences file itself: no preferences, no alert ----
    for kind, path in kinds.items():
        fresh_prefs(None)
        target = os.path.join(prefs_folder, PREFS)
        if kind == 'fifo':
            os.mkfifo(target)
        else:
            os.symlink(path, target)
        proc, window, began = start()
        figures.append('preferences %s: window after %.3f s' % (kind, time.time() - began))
        refused('preferences %s' % kind, proc, window, began, expect_alert=False)

    # ---- A signal while the refusal's alert is up ends it all the same ----
    fresh_prefs()
    proc, window, _ = start([fifo])
    if check('alert and signal: the window is shown', window != ''):
        check('alert and signal: the alert is shown', wait_for(lambda: alert_window(proc, window), 10) != '')
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        check('alert and signal: status 0, got %s' % proc.returncode, proc.returncode == 0)
        check('alert and signal: the preferences are written',
              os.path.getsize(os.path.join(prefs_folder, PREFS)) > 2)
    else:
        proc.kill()
        proc.wait()

    # ---- Signals end it as its quit does; killed writers' files go ----
    for number in (signal.SIGTERM, signal.SIGINT):
        fresh_prefs()
        left = os.path.join(prefs_folder, '.%s.tmp-K1ll3d' % PREFS)
        with open(left, 'wb') as f:
            f.write(b'half')
        prefs = os.path.join(prefs_folder, PREFS)
        proc, window, _ = start()
        if check('signal %d: the window is shown' % number, window != ''):
            time.sleep(1.0)
            check('signal %d: a killed writer\'s file is gone after the start' % number, not os.path.exists(left))
            before = os.path.getmtime(prefs)
            time.sleep(0.05)
            sent = time.time()
            proc.send_signal(number)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            figures.append('signal %d: ended after %.3f s' % (number, time.time() - sent))
            check('signal %d: status 0, got %s' % (number, proc.returncode), proc.returncode == 0)
            check('signal %d: the preferences are written at the end' % number,
                  os.path.getsize(prefs) > 2 and os.path.getmtime(prefs) >= before)
        else:
            proc.kill()
            proc.wait()
    # ---- A modified list with a file is saved on SIGTERM; a save killed in
    # its fsync leaves its temporary, gone after the next start ----
    fresh_prefs()
    documents = os.path.join(home, 'Documents')
    os.makedirs(documents, exist_ok=True)
    saved_list = os.path.join(documents, 'tunes.box')
    env['CAVELO_FILE_PANEL_ANSWERS'] = saved_list
    second = os.path.join(home, 'second.mid')
    write_midi(second, [(67, 1)])

    def request(window, path):
        os.makedirs(os.path.dirname(commands), exist_ok=True)
        with open(commands, 'w') as f:
            f.write('open %s\n' % path)
        root = [line.split()[3] for line in subprocess.run(['xwininfo', '-root'], env=x, capture_output=True,
                                                            text=True).stdout.splitlines() if 'Window id' in line]
        if root:
            xdo('windowfocus', root[0])
            time.sleep(0.4)
        xdo('windowfocus', '--sync', window)
        wait_for(lambda: not os.path.exists(commands), 5, 0.05)
        time.sleep(0.5)

    def list_temporaries():
        return [f for f in os.listdir(documents) if f.startswith('.tunes.box.tmp-')]

    proc, window, _ = start()
    if check('list: the window is shown', window != ''):
        time.sleep(1.0)
        request(window, tune)
        xdo('windowfocus', '--sync', window)
        xdo('key', 'ctrl+s')
        wait_for(lambda: os.path.exists(saved_list), 5, 0.05)
        check('list: saved through the panel', os.path.exists(saved_list))
        quit_player(proc, window, 'list first run')
        size = os.path.getsize(saved_list) if os.path.exists(saved_list) else 0
        proc, window, _ = start()
        if check('list: the window is shown again', window != ''):
            time.sleep(1.0)
            request(window, second)
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            check('list: SIGTERM ends it with 0, got %s' % proc.returncode, proc.returncode == 0)
            check('list: the modified list is saved on SIGTERM',
                  os.path.exists(saved_list) and os.path.getsize(saved_list) > size)
        else:
            proc.kill()
            proc.wait()
    else:
        proc.kill()
        proc.wait()
    strace = shutil.which('strace')
    if strace and os.path.exists(saved_list):
        # Each fsync held for 8 s: the save is caught in the middle.
        traced = subprocess.Popen([strace, '-f', '-o', os.devnull, '-e', 'inject=fsync:delay_enter=8000000', player],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=default_signals)
        pid = wait_for(lambda: (subprocess.run(['pgrep', '-P', str(traced.pid)], capture_output=True, text=True)
                                .stdout.split() or [None])[0], 20, 0.1)

        class Traced:
            pass
        inner = Traced()
        inner.pid = int(pid) if pid else -1
        window = wait_for(lambda: main_window(inner), 30, 0.1) if pid else ''
        if check('killed save: the window is shown', window != ''):
            time.sleep(1.0)
            third = os.path.join(home, 'third.mid')
            write_midi(third, [(69, 1)])
            request(window, third)
            xdo('windowfocus', '--sync', window)
            xdo('key', 'ctrl+s')
            left = wait_for(list_temporaries, 5, 0.05)
            check('killed save: a temporary beside the list while it saves', bool(left))
            os.kill(inner.pid, signal.SIGKILL)
        traced.kill()
        traced.wait()
        if pid:
            try:
                os.kill(inner.pid, signal.SIGKILL)
            except OSError:
                pass
        check('killed save: the temporary is left by the kill', bool(list_temporaries()))
        began = time.time()
        proc, window, _ = start()
        if check('killed save: the next start shows the window', window != ''):
            gone = wait_for(lambda: not list_temporaries(), 5, 0.05)
            figures.append('killed save: temporary gone %.3f s after the next start' % (time.time() - began))
            check('killed save: nothing is left beside the list after the next start, got %s' % list_temporaries(),
                  gone)
            quit_player(proc, window, 'after the killed save')
        else:
            proc.kill()
            proc.wait()
    else:
        print('no strace, or no list: the killed save is not tried')
    # ---- A file damaged after it was added: opened from the list, the view
    # names it in red, and the list goes on with the next entry ----
    def red_text(image, window):
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], env=x, capture_output=True,
                                  text=True).stdout
        place = dict(line.split('=', 1) for line in geometry.splitlines() if '=' in line)
        left, top = int(place.get('X', 0)), int(place.get('Y', 0))
        width, height = int(place.get('WIDTH', 0)), int(place.get('HEIGHT', 0))
        count = 0
        for py in range(top, top + height, 2):
            for px in range(left, left + width, 2):
                c = pixel(image, px, py)
                count += 1 if c and c[0] > 0xC0 and c[1] < 0x40 and c[2] < 0x40 else 0
        return count

    fresh_prefs()
    good = os.path.join(home, 'good.mid')
    damaged = os.path.join(home, 'damaged.mid')
    write_midi(good, [(60, 1), (64, 1)])
    write_midi(damaged, [(62, 1)])
    proc, window, _ = start()
    if check('damaged entry: the window is shown', window != ''):
        time.sleep(1.0)
        request(window, good)
        request(window, damaged)
        with open(damaged, 'wb') as f:
            f.write(b'MThd\x00\x00\x00\x06 and nothing a reader takes')
        xdo('windowfocus', '--sync', window)
        xdo('key', 'Up')
        time.sleep(0.5)
        xdo('key', 'Down')
        # The reader's refusal comes as an alert over the window.
        alert = wait_for(lambda: alert_window(proc, window), 5)
        if alert:
            xdo('windowfocus', '--sync', alert)
            xdo('key', 'Return')
            wait_for(lambda: alert_window(proc, window) == '', 5, 0.05)
        time.sleep(0.5)
        shot = os.path.join(shots, 'damaged-entry.ppm')
        image = screenshot_to(shot)
        figures.append('damaged entry: screenshot %s' % shot)
        shown = red_text(image, window) if image else 0
        check('damaged entry: the view says it in red, %d pixels' % shown, shown > 40)
        xdo('windowfocus', '--sync', window)
        xdo('key', 'Up')
        time.sleep(1.0)
        image = screenshot_to(os.path.join(shots, 'after-damaged-entry.ppm'))
        left = red_text(image, window) if image else shown
        # What red is left belongs to the control bar's icons.
        check('damaged entry: the next entry opens in its place, red pixels %d then %d' % (shown, left),
              left * 4 < shown)
        check('damaged entry: still running', proc.poll() is None)
        # The list was changed: the end a signal brings saves it without a question.
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        check('damaged entry: SIGTERM ends it with 0, got %s' % proc.returncode, proc.returncode == 0)
    else:
        proc.kill()
        proc.wait()

    del env['CAVELO_FILE_PANEL_ANSWERS']

    sock.close()
    for line in figures:
        print(line)

if failures:
    print('%d failures' % len(failures))
    sys.exit(1)
print('all passed')
