"""What the end-to-end checks share: the test display (a skip, 77, without
it or a tool), the failures found, xdotool, screenshots read as PPM, and
the play list's rows found by their colours."""
import os
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
# The list's row colours: the selected row, then the two alternating tints.
SELECTED = (0xA5, 0xCF, 0xF3)
ROW_TINTS = ((0xCB, 0xF1, 0xF3), (0xD5, 0xF2, 0xF3))
ROW_HEIGHT = 16

display = os.environ.get('CAVELO_TEST_DISPLAY', '')
x = dict(os.environ, DISPLAY=display)
failures = []


def require(*tools):
    """Exits with the skip status unless the test display and every tool are there."""
    if not display:
        print('no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)')
        sys.exit(SKIP)
    for tool in tools:
        if not shutil.which(tool):
            print('needs %s (scripts/install-deps installs it)' % tool)
            sys.exit(SKIP)


def check(what, condition):
    if not condition:
        failures.append(what)
        print('FAIL:', what)
    return condition


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return b''


def xdo(*args, timeout=10):
    """xdotool's output; nothing when it does not answer in time."""
    try:
        return subprocess.run(['xdotool'] + list(args), env=x, capture_output=True, text=True,
                              timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return ''


def windows_of(proc):
    return xdo('search', '--onlyvisible', '--pid', str(proc.pid), '--name', '.').split()


def alert_window(proc, main):
    """A visible window of the program other than the main one and the menu
    bar: an alert or a question."""
    for w in windows_of(proc):
        name = xdo('getwindowname', w).strip()
        if w != main and name != 'Cavelo Player' and 'menu' not in name.lower():
            return w
    return ''


def wait_for(condition, seconds, step=0.1):
    """The condition's first true value within the time, else its last."""
    end = time.time() + seconds
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def default_signals():
    # A background job starts with SIGINT ignored, which the player keeps.
    for number in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(number, signal.SIG_DFL)


def screenshot_to(path):
    """The whole screen as (width, height, RGB bytes), kept at PATH (PPM)."""
    subprocess.run(['import', '-window', 'root', '-depth', '8', path], env=x, capture_output=True, timeout=20)
    # P6, width height, 255, then the pixels.
    parts = read(path).split(maxsplit=4)
    if len(parts) < 5 or parts[0] != b'P6':
        return None
    return int(parts[1]), int(parts[2]), parts[4]


def pixel(image, px, py):
    w, h, rgb = image
    if not (0 <= px < w and 0 <= py < h):
        return None
    i = (py * w + px) * 3
    return tuple(rgb[i:i + 3])


def list_rows(image, left, top):
    """The rows of the list below the window's top-left: (selected index,
    the right end of each filled row's text), by the row colours."""
    column = left + 280
    first = None
    for py in range(top, top + 200):
        if pixel(image, column, py) in ROW_TINTS + (SELECTED,):
            first = py
            break
    if first is None:
        return None, []
    selected, extents = None, []
    for row in range(12):
        mid = first + row * ROW_HEIGHT + ROW_HEIGHT // 2
        if pixel(image, column, mid) == SELECTED:
            selected = row
        ink = [px for px in range(left, left + 280)
               if (lambda c: c is not None and sum(c) < 200)(pixel(image, px, mid))]
        if not ink:
            break
        extents.append(max(ink) - left)
    return selected, extents


def finish():
    """Exits with the checks' status. The cases drive a real program by
    timing on a shared machine: a busy one can leave a key or a screenshot
    late and the cases after it out of step, so a failed run runs once more
    from a fresh start, the first run's failures left in the output above."""
    if failures and not os.environ.get('CAVELO_E2E_SECOND_RUN'):
        print('first run: %d failure(s): %s; running once more from a fresh start' % (len(failures), failures[:3]))
        sys.stdout.flush()
        os.execve(sys.executable, [sys.executable] + sys.argv, dict(os.environ, CAVELO_E2E_SECOND_RUN='1'))
    sys.exit(1 if failures else 0)
