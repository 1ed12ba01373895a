#!/usr/bin/env python3
"""The desktop's own panels from the running player, on the test X server
(CAVELO_TEST_DISPLAY), with no scripted answers: Ctrl-A shows GTK's open
panel, a tune's path typed into it adds the tune and the panel asks again
until Escape; Ctrl-S on the new list
without a path shows GTK's save panel, a path typed there writes the ".box";
Ctrl-O shows the open panel again and the saved list typed there becomes the
player's list (the preferences name it after Ctrl-Q); Escape cancels a panel
and nothing changes. The score view's print slot shows GTK's print panel
(its screenshot beside the open panel's); Return there prints on the printer
it offers first, "Print to File", which writes the tune's page as a PDF.
Skips (77) without a test display, xdotool or ImageMagick.

usage: check_desktop_panels.py PLAYER [SCREENSHOT]
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from midi_fixture import write_midi  # noqa: E402

from e2e_support import check, display, failures, finish, read, require, x, xdo  # noqa: E402
require('xdotool', 'import', 'xwininfo')
player = sys.argv[1]
screenshot_out = sys.argv[2] if len(sys.argv) > 2 else ''


def windows_named(proc, title):
    found = xdo('search', '--onlyvisible', '--pid', str(proc.pid), '--name', '^%s$' % re.escape(title)).split()
    return [w for w in found if xdo('getwindowname', w).strip() == title]


def wait_for_window(proc, title, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline and proc.poll() is None:
        found = windows_named(proc, title)
        if found:
            time.sleep(0.8)  # the panel fills its folder view
            return found[-1]
        time.sleep(0.1)
    return ''


def wait_gone(proc, title, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline and proc.poll() is None:
        if not windows_named(proc, title):
            return True
        time.sleep(0.1)
    return False


def wait_file(path, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline and not os.path.exists(path):
        time.sleep(0.1)
    time.sleep(0.3)
    return os.path.exists(path)


def focus(window):
    # The test server runs no window manager: the focus is set directly.
    xdo('windowfocus', '--sync', window)
    time.sleep(0.3)


def key(window, *names):
    focus(window)
    for name in names:
        xdo('key', name)
        time.sleep(0.2)


def type_name(panel, path):
    # The save panel's name field has the focus: emptied, then the path typed.
    key(panel, 'ctrl+a', 'BackSpace')
    xdo('type', '--delay', '20', path)
    time.sleep(0.5)
    # The completion pop-up is closed before Return accepts the name.
    xdo('key', 'End')
    time.sleep(0.3)
    xdo('key', 'Return')


def type_path(panel, path):
    # Ctrl-L opens the panel's location field, whatever it showed; the field
    # is emptied before the path is typed.
    key(panel, 'ctrl+l')
    key(panel, 'ctrl+a', 'BackSpace')
    xdo('type', '--delay', '20', path)
    time.sleep(0.5)
    # The completion pop-up is closed before Return accepts the path.
    xdo('key', 'End')
    time.sleep(0.3)
    xdo('key', 'Return')


def prefs_list(data):
    """The list folder and name the preferences file holds."""
    at = 2
    texts = []
    for _ in range(2):
        if at >= len(data):
            return '', ''
        n = data[at]
        at += 1
        if n == 255:
            n = struct.unpack('>H', data[at:at + 2])[0]
            at += 2
        texts.append(data[at:at + n].decode('utf-8', 'replace'))
        at += n
    return texts[0], texts[1]


def control_slot(stderr_file, slot):
    found = None
    for line in read(stderr_file).decode('utf-8', 'replace').splitlines():
        words = line.split()
        if words[:3] == ['startup:', 'control', 'slot'] and len(words) >= 9 and words[3] == str(slot):
            found = tuple(int(v) for v in words[5:9])
    return found


def pdf_pages(path):
    return len(re.findall(rb'/Type\s*/Page[^s]', read(path)))


with tempfile.TemporaryDirectory(prefix='cavelo-panels-') as home:
    config = os.path.join(home, '.config')
    music = os.path.join(home, 'music')
    lists = os.path.join(home, 'lists')
    os.makedirs(music)
    os.makedirs(lists)
    tune = os.path.join(music, 'tune.mid')
    write_midi(tune, [(60, 1), (64, 1), (67, 1)])
    saved_list = os.path.join(lists, 'mine.box')
    stderr_file = os.path.join(home, 'stderr.txt')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy', HOME=home,
               XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
               XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'),
               CAVELO_STARTUP_PROBE='1', GTK_THEME='Adwaita', NO_AT_BRIDGE='1', GDK_BACKEND='x11',
               GSETTINGS_BACKEND='memory')
    env.pop('CAVELO_FILE_PANEL_ANSWERS', None)
    env.pop('CAVELO_PRINT_EXPORT', None)
    env.pop('CAVELO_PRINT_PANELS', None)
    env.pop('CAVELO_APP_DIR', None)
    env['LSAN_OPTIONS'] = 'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          'lsan-gtk-suppressions.txt')
    prefs_folder = os.path.join(config, 'Vantrel Preferences')
    os.makedirs(prefs_folder, exist_ok=True)
    # Not a first start: the list starts empty.
    with open(os.path.join(prefs_folder, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    log = os.path.join(prefs_folder, 'CV-log.txt')

    with open(stderr_file, 'wb') as err:
        # In the temporary home: "Print to File" writes into the current folder.
        proc = subprocess.Popen([player], env=env, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)
    try:
        window = ''
        deadline = time.time() + 30
        while time.time() < deadline and proc.poll() is None and (not window or b'Starting' not in read(log)):
            found = windows_named(proc, 'Cavelo Player')
            window = found[-1] if found else ''
            time.sleep(0.1)
        time.sleep(1.0)
        if not check('the player window is shown', window != ''):
            raise SystemExit(1)

        # Escape cancels: nothing is added.
        key(window, 'ctrl+a')
        panel = wait_for_window(proc, 'Open')
        if check('Ctrl-A shows the desktop\'s open panel', panel != ''):
            key(panel, 'Escape')
            check('Escape closes the open panel', wait_gone(proc, 'Open'))

        key(window, 'ctrl+a')
        panel = wait_for_window(proc, 'Open')
        if check('Ctrl-A shows the open panel again', panel != ''):
            if screenshot_out:
                subprocess.run(['import', '-window', 'root', screenshot_out], env=x, capture_output=True, timeout=20)
            type_path(panel, tune)
            # The panel comes back for the next file until it is cancelled.
            time.sleep(1.5)
            again = wait_for_window(proc, 'Open')
            if check('the open panel asks for the next file', again != ''):
                key(again, 'Escape')
                check('Escape ends the adding', wait_gone(proc, 'Open'))
        time.sleep(1.0)
        # The added tune is loaded and its page drawn (the probe's line).
        check('the tune added through the panel shows its page', b'first page drawn' in read(stderr_file))
        key(window, 'ctrl+s')
        panel = wait_for_window(proc, 'Save')
        if check('Ctrl-S on a list without a path shows the save panel', panel != ''):
            type_name(panel, saved_list)
            gone = wait_gone(proc, 'Save')
            if not gone and windows_named(proc, 'Save'):
                # As with the open panel: a key lost to the name field's
                # completion under load, so the name is typed once more.
                print('the save panel stayed; the name is typed again')
                type_name(panel, saved_list)
                gone = wait_gone(proc, 'Save')
            check('the save panel closes', gone)
        check('the list is written where the save panel was told', wait_file(saved_list))
        check('a ".box" is written there', read(saved_list)[:4] == b'QBox')

        # The print slot: GTK's print panel, then "Print to File".
        slot = control_slot(stderr_file, 14)
        if check('the probe names the print slot', slot is not None):
            xdo('mousemove', str((slot[0] + slot[2]) // 2), str((slot[1] + slot[3]) // 2))
            time.sleep(0.2)
            xdo('click', '1')
            panel = wait_for_window(proc, 'Print')
            if check('the print slot shows the print panel', panel != ''):
                time.sleep(1.0)
                if screenshot_out:
                    subprocess.run(['import', '-window', 'root', screenshot_out.replace('open-panel', 'print-panel')],
                                   env=x, capture_output=True, timeout=20)
                # The first printer's row (the panel's layout at its default
                # size), then Return on it.
                focus(panel)
                xdo('mousemove', '--window', panel, '80', '86')
                time.sleep(0.2)
                xdo('click', '1')
                time.sleep(0.5)
                key(panel, 'Return')
                gone = wait_gone(proc, 'Print')
                if not gone:
                    # The row took the click but not the key: the Print button.
                    xdo('mousemove', '--window', panel, '545', '486')
                    time.sleep(0.2)
                    xdo('click', '1')
                    gone = wait_gone(proc, 'Print')
                if not check('the print panel closes on "Print to File"', gone):
                    key(panel, 'Escape')
                found = ''
                deadline = time.time() + 20
                while time.time() < deadline and not found:
                    for root, _, names in os.walk(home):
                        for name in names:
                            if name.endswith('.pdf') and read(os.path.join(root, name)).rstrip().endswith(b'%%EOF'):
                                found = os.path.join(root, name)
                    time.sleep(0.2)
                check('"Print to File" writes the tune\'s page', found != '' and pdf_pages(found) >= 1)
                print('printed to', found)
                check('the choice is kept in the preferences',
                      read(os.path.join(prefs_folder, 'TPRINT64.PRM'))[:15] == b'HPrint_06082019')

        # A new list, then the saved one opened through the open panel.
        key(window, 'ctrl+n')
        time.sleep(1.0)
        key(window, 'ctrl+o')
        panel = wait_for_window(proc, 'Open')
        if check('Ctrl-O shows the open panel', panel != ''):
            type_path(panel, saved_list)
            gone = wait_gone(proc, 'Open')
            if not gone and windows_named(proc, 'Open'):
                # A key lost to the location field's completion under load:
                # the path is typed once more.
                print('the open panel stayed; the path is typed again')
                type_path(panel, saved_list)
                gone = wait_gone(proc, 'Open')
            check('the typed list closes the panel', gone)
        time.sleep(1.0)
        key(window, 'ctrl+q')
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            check('Ctrl-Q ends the program', False)
        check('status 0, got %s; stderr %r' % (proc.returncode, read(stderr_file)[-800:]), proc.returncode == 0)
        folder, name = prefs_list(read(os.path.join(prefs_folder, 'CaveloPlayerPrefv640.cfg')))
        check('the preferences name the list opened through the panel: %r %r' % (folder, name),
              os.path.join(folder, name) == saved_list)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

if failures:
    print('%d failure(s)' % len(failures))
else:
    print('ok')
finish()
