#!/usr/bin/env python3
"""The running player end to end, on the test X server (CAVELO_TEST_DISPLAY)
with SDL's disk audio driver: a fresh HOME; F1, the help button and the Help menu each hand
the help's index page in the application folder to xdg-open (a recording
stand-in first on the path); "open PATH" lines of the launcher's
command file add entries after the current one and the file is removed; Space
on a MIDI entry is heard and Return (stop) silences it; play mode 3 plays two
tunes as two bursts with a gap between them while the selection moves to the
next row; a WAV file added to the list is heard with each side its own
channel (by correlation) and at its length; the score view's play slot clicked is heard and its stop slot
silences it (the slots' places come from the startup probe's lines), and
what it played sounds as cavelo-render's render of the file at the
player's settings (given RENDER: within 0.5 dB in every octave band over
its first 0.3 s); a real MIDI file played with the keyboard panel open and
paused lights the keys of the notes cavelo-trace (given TRACE) says sound in
the chunk the panel last showed; while a tune plays, each control-bar slot
hovered shows its own tip in the band and keeps it there; after the alert
that refuses a file closes, Space plays without a click; a click at the
middle of the position bar seeks there (what is heard matches
cavelo-render's file from that time by envelope correlation) and a
control-drag over it plays just that range; while a real
two-page MusicXML score plays, screenshots show the cursor within a measure
of where cavelo-trace puts it for the heard time, then page 2 after the
turn; the wheel over a zoomed page moves it up; the list saved through the file panel's scripted answer; Ctrl-Q ends
with status 0, the preferences hold the window's place and size and the
list, and a restart shows the window there with the list again, where an
ABC tune opened plays what cavelo-render plays of it. Skips (77)
without a test display, xdotool or ImageMagick.

usage: check_player_loop.py PLAYER [--render=RENDER] [--trace=TRACE]
"""
import math
import os
import re
import math
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from midi_fixture import cut_midi, write_midi, write_midi_parts  # noqa: E402

from e2e_support import alert_window, check, display, failures, finish, list_rows, pixel, read, require, screenshot_to, wait_for, x, xdo  # noqa: E402
require('xdotool', 'import', 'convert', 'xwininfo')
RATE = 44100
FRAME = 4  # S16 stereo
LOUD = 400  # a sample above this is sound; the synthesizer's silence is 0

player = sys.argv[1]
options = dict(a[2:].split('=', 1) for a in sys.argv[2:] if a.startswith('--') and '=' in a)
render_tool = options.get('render', '')
tracer = options.get('trace', '')
# A General MIDI file nobody here wrote (a copy from Debian's
# planetblupi-music-midi, with its licence beside it), its first beats
# played: the whole file takes seconds to lay out.
REAL_MIDI = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fixtures', 'midi_files', 'music005.mid')
REAL_BEATS = 12
# A real two-page MusicXML score (from the MusicXML test suite).
BREAKS_SCORE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'import', 'fixtures',
                            'musicxml-suite', '52b-Breaks.xml')


class Audio:
    """Follows the disk driver's file as it is written in real time. The
    device is opened anew for a tune, which empties the file: each opening
    starts a segment, placed in time by the moment it was seen."""

    def __init__(self, path, skip_written=False):
        self.path = path
        self.segments = []  # [start time, bytes]
        self.handle = None
        if skip_written and os.path.exists(path):
            # What an earlier tune left in the file is no sound of this one.
            self.handle = open(path, 'rb')
            self.handle.seek(0, os.SEEK_END)
            self.segments.append([time.time(), b''])

    def poll(self):
        size = os.path.getsize(self.path) if os.path.exists(self.path) else 0
        now = time.time()
        if self.handle is None and size == 0:
            return
        if self.handle is None or size < self.handle.tell():
            if self.handle:
                self.handle.close()
            self.handle = open(self.path, 'rb')
            self.segments.append([now - size / FRAME / RATE, b''])
        chunk = self.handle.read()
        self.segments[-1][1] += chunk

    def wait(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.poll()
            time.sleep(0.02)

    def sounds(self, since=0.0):
        """(start, end) wall times of the stretches of sound, 50 ms windows."""
        spans = []
        window = RATE // 20
        for start, data in self.segments:
            frames = len(data) // FRAME
            samples = struct.unpack('<%dh' % (frames * 2), data[:frames * FRAME])
            for w in range(0, frames, window):
                t = start + w / RATE
                if t < since:
                    continue
                loud = max((abs(v) for v in samples[2 * w:2 * (w + window)]), default=0) > LOUD
                if loud and spans and t - spans[-1][1] < 0.06:
                    spans[-1][1] = t + window / RATE
                elif loud:
                    spans.append([t, t + window / RATE])
        return spans


def sound_from_first(data, seconds):
    """Stereo int16 frames from the first one not silent, `seconds` long."""
    frames = len(data) // FRAME
    samples = struct.unpack('<%dh' % (frames * 2), data[:frames * FRAME])
    first = next((i // 2 for i, v in enumerate(samples) if v), frames)
    return samples[2 * first:2 * (first + int(seconds * RATE))]


def fft(x):
    """Radix-2 transform of a list whose length is a power of two."""
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    turn = [complex(math.cos(-2 * math.pi * k / n), math.sin(-2 * math.pi * k / n)) * odd[k] for k in range(n // 2)]
    return [even[k] + turn[k] for k in range(n // 2)] + [even[k] - turn[k] for k in range(n // 2)]


BAND_FRAMES = 8192  # 0.19 s: the band levels compare this stretch from the first sound


def octave_levels(samples):
    """dB per octave band, 125 Hz to 16 kHz, both channels' power together,
    over the first BAND_FRAMES frames (Hann window)."""
    power = [0.0] * (BAND_FRAMES // 2)
    for c in (0, 1):
        x = [samples[2 * i + c] * (0.5 - 0.5 * math.cos(2 * math.pi * i / BAND_FRAMES))
             if 2 * i + c < len(samples) else 0.0 for i in range(BAND_FRAMES)]
        for k, v in enumerate(fft(x)[:BAND_FRAMES // 2]):
            power[k] += abs(v) ** 2
    out = []
    for centre in (125, 250, 500, 1000, 2000, 4000, 8000, 16000):
        lo, hi = centre / math.sqrt(2) * BAND_FRAMES / RATE, centre * math.sqrt(2) * BAND_FRAMES / RATE
        out.append(10 * math.log10(max(sum(p for k, p in enumerate(power) if lo <= k < hi), 1e-9)))
    return out


def write_wav(path, left, right):
    """A 16-bit stereo WAV file at RATE of the two channels' samples."""
    body = struct.pack('<%dh' % (2 * len(left)), *[v for pair in zip(left, right) for v in pair])
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(body)) + b'WAVEfmt ' +
                struct.pack('<IHHIIHH', 16, 1, 2, RATE, RATE * FRAME, FRAME, 16) +
                b'data' + struct.pack('<I', len(body)) + body)


def loud_extent(samples, threshold):
    """First and one past the last index of a sample above the threshold."""
    loud = [i for i, v in enumerate(samples) if abs(v) > threshold]
    return (loud[0], loud[-1] + 1) if loud else (0, 0)


def sample_correlation(a, b):
    n = min(len(a), len(b))
    ab = sum(a[i] * b[i] for i in range(n))
    aa = sum(a[i] * a[i] for i in range(n))
    bb = sum(b[i] * b[i] for i in range(n))
    return ab / math.sqrt(aa * bb) if aa and bb else 0.0


def heard_file(segments, left, right):
    """Where the file's sound is found in the captured segments: the
    correlations of the captured left and right channels, at the left's
    best lag, with the file's own channel and with its other one, and the
    heard length in frames (to where the level falls below 0.6 of its
    middle level); None when no segment sounds."""
    for start, data in segments:
        frames = len(data) // FRAME
        samples = struct.unpack('<%dh' % (frames * 2), data[:frames * FRAME])
        got_left, got_right = samples[0::2], samples[1::2]
        first, end = loud_extent(got_left, LOUD)
        if end == 0:
            continue
        best = None
        # The file is loud from its first frame: it starts within a few frames of the first loud one.
        for lag in range(max(0, first - 4), first + 5):
            c = sample_correlation(got_left[lag:lag + len(left)], left)
            if best is None or c > best[0]:
                best = (c, lag)
        lag = best[1]
        heard_left, heard_right = got_left[lag:lag + len(left)], got_right[lag:lag + len(right)]
        own = (sample_correlation(heard_left, left), sample_correlation(heard_right, right))
        other = (sample_correlation(heard_left, right), sample_correlation(heard_right, left))
        window = RATE // 200
        peaks = sorted(max(abs(v) for v in heard_left[w:w + window]) for w in range(0, len(heard_left), window))
        middle = peaks[len(peaks) // 2]
        last = max(i for i in range(first, min(len(got_left), first + 2 * len(left))) if abs(got_left[i]) >= 0.6 * middle)
        return own, other, last + 1 - first
    return None


def screenshot(shots):
    return screenshot_to(os.path.join(shots, 'screen.ppm'))


def window_of(proc):
    found = xdo('search', '--onlyvisible', '--pid', str(proc.pid), '--name', '^Cavelo Player$').split()
    # The search also matches the menu bar's window: keep the one titled so.
    found = [w for w in found if xdo('getwindowname', w).strip() == 'Cavelo Player']
    return found[-1] if found else ''


def geometry(window):
    shell = xdo('getwindowgeometry', '--shell', window)
    g = dict(line.split('=', 1) for line in shell.split() if '=' in line)
    return tuple(int(g.get(k, -1)) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))


# The launcher's command file of the player under test, once it is known.
COMMAND_FILE = []


def activate(window):
    # The layer reads the command file when the program comes to the front
    # and removes it; on a loaded machine that can take more than a moment.
    root = [line.split()[3] for line in subprocess.run(['xwininfo', '-root'], env=x, capture_output=True,
                                                        text=True).stdout.splitlines() if 'Window id' in line]
    if root:
        xdo('windowfocus', root[0])
        time.sleep(0.4)
    xdo('windowfocus', '--sync', window)
    time.sleep(0.3)
    deadline = time.time() + 10
    while COMMAND_FILE and os.path.exists(COMMAND_FILE[0]) and time.time() < deadline:
        time.sleep(0.1)


def key(window, *names):
    for name in names:
        xdo('key', '--window', window, name)
        time.sleep(0.15)


def start(env, log):
    # The error output goes to a file: the probe's lines are read while the
    # player runs.
    with open(env['CAVELO_TEST_STDERR'], 'wb') as err:
        proc = subprocess.Popen([player], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)
    window = ''
    deadline = time.time() + 30
    while time.time() < deadline and proc.poll() is None and (not window or b'Starting' not in read(log)):
        window = window or window_of(proc)
        time.sleep(0.1)
    time.sleep(1.0)
    return proc, window_of(proc) or window


def quit_player(proc, window):
    # Through the focus, not sent to the window: a key sent to a window that
    # closes before its release stays held on the server and quits the next
    # start too.
    for attempt in range(2):
        xdo('windowfocus', '--sync', window)
        time.sleep(0.2)
        xdo('key', 'ctrl+q')
        try:
            proc.wait(timeout=8)
            break
        except subprocess.TimeoutExpired:
            print('Ctrl-Q went unanswered: focus on %s, the window is %s; log tail %r'
                  % (xdo('getwindowfocus').strip(), window, read(log)[-400:]))
    if proc.poll() is None:
        proc.kill()
        proc.wait()
        check('Ctrl-Q ends the program', False)
    err = read(stderr_file)
    check('status 0, got %s; stderr %r' % (proc.returncode, err[-600:]), proc.returncode == 0)


def control_slot(slot):
    """The screen rectangle (left, top, right, bottom) of a control-bar slot
    the view drew last, from the probe's "control slot N at L T R B" lines."""
    found = None
    for line in read(stderr_file).decode('utf-8', 'replace').splitlines():
        words = line.split()
        if words[:3] == ['startup:', 'control', 'slot'] and len(words) >= 9 and words[3] == str(slot):
            found = tuple(int(v) for v in words[5:9])
    return found


def control_slots():
    """Every slot the view drew, by number: its last screen rectangle."""
    slots = {}
    for line in read(stderr_file).decode('utf-8', 'replace').splitlines():
        words = line.split()
        if words[:3] == ['startup:', 'control', 'slot'] and len(words) >= 9:
            slots[int(words[3])] = tuple(int(v) for v in words[5:9])
    return slots


BAND = (0x0A, 0x2E, 0x02)


def band_rows(image, left, top, height):
    """The screen rows (first, end) of the information band at the window's
    bottom left, by its colour."""
    rows = [py for py in range(top + height - 40, top + height + 1) if pixel(image, left + 2, py) == BAND]
    return (rows[0], rows[-1] + 1) if rows else None


def band_shot(rows, left, width):
    """The band's pixels now: (bytes, the brightest ink's channel sum)."""
    w, h, rgb = screenshot(shots) or (0, 0, b'')
    if not w:
        return b'', 0
    crop = b''.join(rgb[(py * w + left) * 3:(py * w + left + width) * 3] for py in range(rows[0], rows[1]))
    inks = [sum(crop[i:i + 3]) for i in range(0, len(crop), 3) if tuple(crop[i:i + 3]) != BAND]
    return crop, max(inks, default=0)


def check_hover_tips(window, tune):
    """While a tune plays, each control-bar slot hovered (never clicked)
    shows its own tip in the band, at full brightness, and it stays there
    while the title animation goes on underneath."""
    began = time.time()
    with open(commands, 'w') as f:
        f.write('open %s\n' % tune)
    activate(window)
    time.sleep(1.0)
    gx, gy, gw, gh = geometry(window)
    image = screenshot(shots)
    rows = band_rows(image, gx, gy, gh) if image else None
    slots = control_slots()
    if not check('the band and the slots are found: %s, %d slots' % (rows, len(slots)), rows and len(slots) >= 5):
        return
    width = 280  # inside the list pane, left of the splitter
    audio, pressed = play_until_heard(lambda: key(window, 'space'), 4)
    check('the tune for the tips is heard', audio.sounds(pressed) != [])
    # First the band's own help, over the band: each slot's tip then
    # replaces the text before it.
    xdo('mousemove', str(gx + 100), str((rows[0] + rows[1]) // 2))
    time.sleep(0.2)
    shown, _ = band_shot(rows, gx, width)
    tips = {}
    for slot, rect in sorted(slots.items()):
        xdo('mousemove', str((rect[0] + rect[2]) // 2), str((rect[1] + rect[3]) // 2))
        # Until the band shows something new, within a bound: a slot
        # without a tip leaves it empty.
        deadline = time.time() + 0.5
        band, bright = band_shot(rows, gx, width)
        while time.time() < deadline and (bright == 0 or band == shown):
            time.sleep(0.05)
            band, bright = band_shot(rows, gx, width)
        if bright == 0:
            continue
        tips[slot] = shown = band
        check('slot %d: its tip at full brightness (ink %d of 765)' % (slot, bright), bright >= 720)
    # The animation leaves a text alone for at most 2 s (its hold): a tip
    # hovered longer than that must stay as it was drawn all along.
    if check('the play slot shows a tip', 1 in tips):
        rect = slots[1]
        xdo('mousemove', str((rect[0] + rect[2]) // 2), str((rect[1] + rect[3]) // 2))
        time.sleep(0.2)
        changed = []
        end = time.time() + 2.3
        while time.time() < end:
            band, _ = band_shot(rows, gx, width)
            if band != tips[1]:
                changed.append(round(2.3 - (end - time.time()), 2))
            time.sleep(0.15)
        check('the play slot\'s tip stays in the band while the title animates (changed at %s s)' % changed,
              not changed)
    xdo('mousemove', str(gx + 5), str(gy + 5))
    key(window, 'Return')
    print('hover tips shown for slots %s of %s' % (sorted(tips), sorted(slots)))
    check('the stop slot shows a tip', 5 in tips)
    check('most slots show a tip: %d of %d' % (len(tips), len(slots)), 2 * len(tips) >= len(slots))
    check('each slot its own tip', len(set(tips.values())) == len(tips))
    print('hover tips: %.1f s' % (time.time() - began))
    key(window, 'Delete')
    time.sleep(0.5)


def check_keys_after_alert(window):
    """An alert that closes gives the keys back to the window: after the
    refusal of a file the list cannot hold is dismissed with Return, Space
    (sent to the focus, no click, no focus asked) plays the tune opened with
    it."""
    began = time.time()
    pipe = os.path.join(music, 'pipe.mid')
    os.mkfifo(pipe)
    tune = os.path.join(music, 'after-alert.mid')
    write_midi(tune, [(60, 1), (64, 1)] * 6)
    with open(commands, 'w') as f:
        f.write('open %s\nopen %s\n' % (tune, pipe))
    activate(window)
    alert = wait_for(lambda: alert_window(proc, window), 10)
    if not check('the file the list cannot hold is refused in an alert', alert != ''):
        return
    xdo('windowfocus', '--sync', alert)
    time.sleep(0.2)
    xdo('key', 'Return')
    check('the alert goes with Return', wait_for(lambda: alert_window(proc, window) == '', 5, 0.05))
    time.sleep(0.3)
    audio, pressed = play_until_heard(lambda: xdo('key', 'space'), 5)
    check('Space after the alert closed is heard without a click (focus on %s, the window is %s)'
          % (xdo('getwindowfocus').strip(), window), audio.sounds(pressed) != [])
    key(window, 'Return')
    time.sleep(0.3)
    key(window, 'Delete')
    time.sleep(0.5)
    print('keys after an alert: %.1f s' % (time.time() - began))


def start_trace_follow(path, view, times):
    """cavelo-trace --follow at the times for the view's rectangle in its
    window, started beside the playing."""
    return subprocess.Popen([tracer, '--view', ','.join(str(v) for v in view), '--follow',
                             ','.join(str(t) for t in times), path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)


def trace_follow(trace):
    """{time: (page, cursor x)} as the trace printed them."""
    try:
        out = trace.communicate(timeout=60)[0]
    except subprocess.TimeoutExpired:
        trace.kill()
        out = trace.communicate()[0]
    found = {}
    for line in out.splitlines():
        w = line.split()
        if len(w) >= 9 and w[0] == 'time':
            found[int(w[1])] = (int(w[3]), int(w[5]))
    return found


def cursor_columns(image, box, paper):
    """The screen columns of the box where the cursor, the paper inverted,
    runs down at least 6 pixels."""
    inverse = tuple(255 - c for c in paper)
    # Close enough for the window's own pixels, too close for the black ink.
    near = lambda c: c is not None and all(abs(a - b) <= 4 for a, b in zip(c, inverse))
    return [px for px in range(box[0], box[2])
            if sum(1 for py in range(box[1], box[3]) if near(pixel(image, px, py))) >= 6]


def check_cursor_follows(window, score):
    """While a real two-page MusicXML score plays, screenshots show the
    cursor where cavelo-trace puts it for the time heard (from the capture's
    length as each shot was taken), on page 1 and then on page 2 after the
    turn."""
    began = time.time()
    with open(commands, 'w') as f:
        f.write('open %s\n' % score)
    activate(window)
    time.sleep(0.8)
    # The keyboard panel an earlier case showed leaves the page a few
    # pixels high: hidden, the page has the view.
    states = [w[2] for w in (line.split() for line in read(stderr_file).decode('utf-8', 'replace').splitlines())
              if len(w) == 5 and w[:2] == ['startup:', 'keyboard'] and w[2] in ('shown', 'hidden')]
    if states[-1:] == ['shown'] and control_slot(31):
        xdo('mousemove', '0', '0')
        click_in(control_slot(31))
        time.sleep(0.4)
    words = probe_words(['startup:', 'score', 'view', 'at'])
    if not check('the probe names the score view: %s' % words, words and len(words) >= 11):
        key(window, 'Delete')
        return
    screen_view = [int(v) for v in words[:4]]
    in_window = [int(v) for v in words[7:11]]
    dx = screen_view[0] - in_window[0]
    box = tuple(screen_view)
    still = screenshot(shots)
    if not check('a screenshot of the score before it plays', still is not None):
        key(window, 'Delete')
        return
    # The paper: the commonest light colour of the view.
    colours = {}
    for py in range(box[1], box[3], 3):
        for px in range(box[0], box[2], 3):
            c = pixel(still, px, py)
            if c and sum(c) > 600:
                colours[c] = colours.get(c, 0) + 1
    paper = max(colours, key=colours.get) if colours else (255, 255, 255)
    if not check('the paper (%s) inverted is not the ink\'s black' % (paper,), max(255 - c for c in paper) > 10):
        key(window, 'Delete')
        return
    # The trace every 50 ms, beside the playing: each shot's window is
    # widened to the grid.
    step = 50
    grid = list(range(0, 7600, step))
    tracing = start_trace_follow(score, in_window, grid)
    audio = Audio(audio_file, skip_written=True)
    pressed = time.time()
    key(window, 'space')
    taken = []
    deadline = time.time() + 9
    while time.time() < deadline:
        audio.poll()
        before = (len(audio.segments), len(audio.segments[-1][1]) if audio.segments else 0)
        image = screenshot(shots)
        audio.poll()
        after = (len(audio.segments), len(audio.segments[-1][1]) if audio.segments else 0)
        if image and before[0] == after[0] and before[0] > 0:
            taken.append((before[0] - 1, before[1], after[1], cursor_columns(image, box, paper),
                          sum(1 for py in range(box[1], box[3], 4) for px in range(box[0], box[2], 4)
                              if pixel(image, px, py) != pixel(still, px, py))))
        # Page 2 from 6 s: a second of it is enough.
        if audio.segments and len(audio.segments[-1][1]) > 7.1 * RATE * FRAME:
            break
    key(window, 'Return')
    if not check('the score is heard', audio.sounds(pressed) != []):
        tracing.kill()
        tracing.wait()
        key(window, 'Delete')
        return
    index = max(range(len(audio.segments)), key=lambda i: len(audio.segments[i][1]))
    data = audio.segments[index][1]
    first = len(data) - len(data.lstrip(b'\x00'))
    ms = lambda size: int((size - first) * 1000 / (RATE * FRAME))
    # The heard time lags what was written by up to the output's latency.
    judged = [(max(0, ms(b) - 350) // step * step, -(-(ms(a) + 50) // step) * step, columns, changed)
              for seg, b, a, columns, changed in taken if seg == index and b > first + RATE * FRAME // 5]
    trace = trace_follow(tracing)
    # Each run of cursor places that only grow is one system (in this
    # score, one measure) on its page.
    runs = []
    for t in grid:
        if t not in trace or trace[t][1] < 0:
            continue
        page, x = trace[t]
        if runs and runs[-1][0] == page and x >= runs[-1][2]:
            runs[-1][2] = x
            runs[-1][4] = t
        else:
            runs.append([page, x, x, t, t])
    def run_at(t):
        return next((r for r in reversed(runs) if r[3] <= t), None)
    on_page = {1: 0, 2: 0}
    exact, misses = 0, []
    for lo, hi, columns, changed in judged:
        if lo not in trace or hi not in trace:
            continue
        run = run_at(lo)
        if run is None or run_at(hi) is not run:
            continue  # the shot's window spans a new system
        if not columns:
            misses.append((lo, hi, 'no cursor'))
            continue
        x = columns[0] - dx
        # Within one measure of where the heard time puts it: the system's
        # run of places (here one measure), or a measure's width of the place.
        width = run[2] - run[1]
        near = 0 if trace[lo][1] <= x <= trace[hi][1] else min(abs(x - trace[lo][1]), abs(x - trace[hi][1]))
        if not (run[1] - 3 <= x <= run[2] + 3 or near <= width):
            misses.append((lo, hi, x, (run[1], run[2])))
            continue
        on_page[run[0]] += 1
        exact += trace[lo][1] - 3 <= x <= trace[hi][1] + 3
        if run[0] == 2:
            # Page 2 is another page: much of the view differs from page 1.
            check('page 2 is shown at %d ms: %d of the sampled pixels differ from page 1' % (lo, changed),
                  changed > 200)
    print('cursor while 52b-Breaks plays: %d shots judged, in the heard measure on page 1 %d, page 2 %d '
          '(%d where cavelo-trace puts it for the heard time); off %s; systems %s'
          % (len(judged), on_page[1], on_page[2], exact, misses[:6], runs))
    check('the cursor is within a measure of the heard time in every judged shot: off %s' % misses[:6], not misses)
    check('shots on page 1 (%d) and on page 2 after the turn (%d)' % (on_page[1], on_page[2]),
          on_page[1] >= 3 and on_page[2] >= 2)
    key(window, 'Delete')
    time.sleep(0.5)
    print('cursor and page turn: %.1f s' % (time.time() - began))


def envelope_match(reference, part):
    """The offset (in 10-ms windows) into the reference envelope where a
    stretch of envelope matches best, and its Pearson correlation there."""
    n = len(part)
    best = (0, -1.0)
    mp = sum(part) / n
    vp = sum((v - mp) ** 2 for v in part)
    for lag in range(0, len(reference) - n + 1):
        window = reference[lag:lag + n]
        mr = sum(window) / n
        vr = sum((v - mr) ** 2 for v in window)
        if vr <= 0 or vp <= 0:
            continue
        r = sum((a - mr) * (b - mp) for a, b in zip(window, part)) / math.sqrt(vr * vp)
        if r > best[1]:
            best = (lag, r)
    return best


def check_position_bar_range(window, tune, reference):
    """A control-drag (Super) over the position bar from a quarter to half of the
    tune chooses that range: Space then plays those measures alone, again
    and again (every stretch heard lies in the render between the range's
    first measure and the end of its last)."""
    began = time.time()
    words = probe_words(['startup:', 'position', 'bar', 'at'])
    if not check('the probe names the position bar for the range: %s' % words, words and len(words) >= 6):
        return
    left, top, right, bottom, total = (int(v) for v in words[:4] + [words[5]])
    span = right - left - 8
    y = (top + bottom) // 2
    xdo('mousemove', '--sync', str(left + span // 4), str(y))
    # The desktop's Super key stands for the control key (Ctrl is the
    # command key).
    xdo('keydown', 'super')
    xdo('mousedown', '1')
    for step in range(1, 9):
        xdo('mousemove', str(left + span // 4 + step * (span // 4) // 8), str(y))
        time.sleep(0.05)
    time.sleep(0.3)
    xdo('mouseup', '1')
    xdo('keyup', 'super')
    xdo('mousemove', str(left - 40), str(y))
    time.sleep(0.3)
    audio, pressed = play_until_heard(lambda: key(window, 'space'), 3)
    audio.wait(4.5)
    key(window, 'Return')
    spans = audio.sounds(pressed)
    if not check('the range is heard', spans):
        return
    data = max((d for _, d in audio.segments), key=len)
    first = len(data) - len(data.lstrip(b'\x00'))
    first -= first % FRAME
    # Where each 0.8 s of what was heard lies in the render: inside the range
    # (the measures from 2 s to 5 s), coming round again at its end.
    places = []
    for t in (0.0, 0.8, 1.6, 2.4, 3.2, 4.0):
        stretch = data[first + int(t * RATE) * FRAME:first + int((t + 0.8) * RATE) * FRAME]
        if len(stretch) >= int(0.8 * RATE) * FRAME:
            lag, r = envelope_match(reference, envelope(stretch))
            places.append((round(t, 1), lag * 10, round(r, 3)))
    sure = [p for p in places if p[2] >= 0.85]
    print('position bar range: dragged over %d-%d of %d-%d; heard at (s into the sound, ms of the render, '
          'correlation) %s' % (left + span // 4, left + span // 2, left, right, places))
    check('the range is placed in the render at four times at least: %s' % places, len(sure) >= 4)
    check('all that is heard lies in the range, 2 s to 5 s of the tune: %s' % sure,
          all(1700 <= p[1] <= 5300 for p in sure))
    check('it starts at the range\'s first measure: %s' % sure[:1], sure and min(p[1] for p in sure) <= 2500)
    print('position bar range: %.1f s' % (time.time() - began))


def check_position_bar_seeks(window):
    """A click at the middle of the position bar while a tune plays seeks
    there: what is heard next matches the render tool's file from that time
    (by the loudness envelopes' cross-correlation), not from where it was."""
    began = time.time()
    tune = os.path.join(music, 'seek.mid')
    # Four seconds of quick notes, then four of long ones: either half's
    # envelope tells where it came from.
    quick = [(60 + (i * 5) % 12, 1) for i in range(16)]
    slow = [(72, 4), (67, 4), (76, 4), (64, 4)]
    write_midi(tune, quick + slow)
    rendered = os.path.join(home, 'seek.wav')
    render = subprocess.run([render_tool, tune, '-o', rendered, '--rate', str(RATE), '--volume', '64',
                             '--quality', '2'], env=dict(os.environ, SDL_AUDIODRIVER='dummy'),
                            capture_output=True, timeout=60)
    if not check('cavelo-render renders the tune: %r' % render.stderr[-300:], render.returncode == 0):
        return
    with wave.open(rendered, 'rb') as w:
        reference = envelope(w.readframes(w.getnframes()))
    with open(commands, 'w') as f:
        f.write('open %s\n' % tune)
    activate(window)
    time.sleep(1.0)
    audio, pressed = play_until_heard(lambda: key(window, 'space'))
    audio.wait(0.6)
    words = probe_words(['startup:', 'position', 'bar', 'at'])
    if not check('the probe names the position bar: %s' % words, words and len(words) >= 6 and audio.segments):
        key(window, 'Return')
        key(window, 'Delete')
        return
    left, top, right, bottom, total = (int(v) for v in words[:4] + [words[5]])
    x, y = (left + right) // 2, (top + bottom) // 2
    # Where the bar's middle is in the tune: its width less the thumb's 8 pixels spans the whole.
    wanted = total * (x - left) / max(right - left - 8, 1)
    xdo('mousemove', '--sync', str(x), str(y))
    audio.poll()
    segment, at = len(audio.segments) - 1, len(audio.segments[-1][1])
    head = len(audio.segments[-1][1]) - len(audio.segments[-1][1].lstrip(b'\x00'))
    continued = (at - head) / (RATE * FRAME)
    xdo('click', '1')
    audio.wait(2.2)
    key(window, 'Return')
    # From 0.3 s after the click, 1.2 s of what was heard; when the seek
    # opened the output again, from 0.2 s into the new opening's sound.
    if len(audio.segments) > segment + 1:
        data = audio.segments[segment + 1][1]
        start = len(data) - len(data.lstrip(b'\x00'))
        start -= start % FRAME
        skip = 200
    else:
        data, start, skip = audio.segments[segment][1], at, 300
    begin = start + int(skip / 1000 * RATE) * FRAME
    part = envelope(data[begin:begin + int(1.2 * RATE) * FRAME])
    if not check('1.2 s heard after the click (%d windows)' % len(part), len(part) >= 110):
        key(window, 'Delete')
        return
    lag, r = envelope_match(reference, part)
    found = lag * 10 - skip
    print('position bar: clicked at %d of %d-%d (%.0f ms of %d), heard from %.0f ms by correlation %.3f; '
          'without the seek it was at %.0f ms' % (x, left, right, wanted, total, found, r, continued * 1000))
    check('what is heard after the click matches the render (correlation %.3f, at least 0.9)' % r, r >= 0.9)
    check('it comes from the clicked time: %.0f ms, wanted %.0f ms within 350 ms' % (found, wanted),
          abs(found - wanted) <= 350)
    check_position_bar_range(window, tune, reference)
    key(window, 'Delete')
    time.sleep(0.5)
    print('position bar seek: %.1f s' % (time.time() - began))


def row_shift(before, after):
    """The rows' upward shift d (after[y] == before[y + d]) that most rows
    agree on, how many agree on it and how many on the next best shift.
    Only rows found once in the first picture count: paper, a bar or the
    keyboard's keys repeat their rows and would agree with any shift."""
    seen = {}
    for row in before:
        seen[row] = seen.get(row, 0) + 1
    counts = []
    for d in range(1, len(before) // 2):
        counts.append((sum(1 for y in range(len(after) - d) if seen.get(after[y]) == 1 and after[y] == before[y + d]),
                       d))
    counts.sort(reverse=True)
    (best, shift), (runner_up, _) = (counts + [(0, 0), (0, 0)])[:2]
    return shift, best, runner_up


def check_wheel_on_zoomed_page(window, score):
    """The wheel over a zoomed page scrolls it: the page's rows move up
    together by the distance the view says it scrolled."""
    began = time.time()
    with open(commands, 'w') as f:
        f.write('open %s\n' % score)
    activate(window)
    time.sleep(1.5)
    # Each + adds 2 %: 1.6 at the end (the keypad's, which needs no Shift).
    xdo('key', '--window', window, '--delay', '30', *(['KP_Add'] * 30))
    time.sleep(1.0)
    gx, gy, gw, gh = geometry(window)
    # Right of the list and its divider, below the control bar, clear of
    # the scroll bars and the band.
    slots = control_slots()
    top = max([r[3] for r in slots.values()] or [gy + 80]) + 4
    box = (gx + 320, top, gx + gw - 30, gy + gh - 50)

    def rows():
        w, h, rgb = screenshot(shots) or (0, 0, b'')
        return [rgb[(py * w + box[0]) * 3:(py * w + box[2]) * 3] for py in range(box[1], box[3])] if w else []
    before = rows()
    xdo('mousemove', '--sync', str((box[0] + box[2]) // 2), str((box[1] + box[3]) // 2))
    time.sleep(0.2)
    scrolled = len(probe_lines('view scrolled to'))
    xdo('click', '--repeat', '2', '--delay', '100', '5')
    wait_for(lambda: len(probe_lines('view scrolled to')) > scrolled, 3)
    time.sleep(0.8)
    after = rows()
    said = probe_lines('view scrolled to')[scrolled:]
    if check('a screenshot of the zoomed page before and after the wheel', before and after):
        shift, agreeing, other = row_shift(before, after)
        print('wheel over the zoomed page: rows moved up %d px (%d rows agree, %d on any other shift); the view said %s'
              % (shift, agreeing, other, said))
        check('the wheel scrolled the view: %s' % said, said != [])
        check('the page moved up under the wheel: %d rows agree on %d px, at most %d on another shift'
              % (agreeing, shift, other), shift > 0 and agreeing >= 10 and agreeing > 2 * other)
    xdo('key', '--window', window, '--delay', '30', *(['KP_Subtract'] * 30))
    key(window, 'Delete')
    time.sleep(0.5)
    print('wheel over a zoomed page: %.1f s' % (time.time() - began))


def probe_lines(prefix):
    return [line for line in read(stderr_file).decode('utf-8', 'replace').splitlines()
            if line.startswith('startup: ' + prefix)]


def screen_crop(box):
    """The screen's pixels in (left, top, right, bottom)."""
    w, h, rgb = screenshot(shots) or (0, 0, b'')
    left, top, right, bottom = box
    return b''.join(rgb[(py * w + left) * 3:(py * w + right) * 3] for py in range(top, bottom)) if w else b''


def click_in(rect):
    xdo('mousemove', '--sync', str((rect[0] + rect[2]) // 2), str((rect[1] + rect[3]) // 2))
    time.sleep(0.15)
    xdo('click', '1')


def prefs_fields(data):
    """Version, list folder, list name, play mode and window rect of the
    preferences file."""
    at = 2
    version = struct.unpack('>h', data[:2])[0]
    texts = []
    for _ in range(2):
        n = data[at]
        at += 1
        if n == 255:
            n = struct.unpack('>H', data[at:at + 2])[0]
            at += 2
        texts.append(data[at:at + n].decode('utf-8', 'replace'))
        at += n
    scheme, mode, left, top, right, bottom = struct.unpack('>6h', data[at:at + 12])
    return version, texts[0], texts[1], mode, (left, top, right, bottom)


# ---- The keyboard panel's keys, as the panel lays them out ----
KEY_KIND = (2, 1, 2, 1, 2, 2, 1, 2, 1, 2, 1, 2)  # by semitone from C: 2 white, 1 black
WHITE_INDEX = (0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6)


def probe_words(prefix):
    """The words after PREFIX of the probe's last line that starts so."""
    found = None
    for line in read(stderr_file).decode('utf-8', 'replace').splitlines():
        words = line.split()
        if words[:len(prefix)] == prefix:
            found = words[len(prefix):]
    return found


def key_sample_points(keys, octaves, count, labels):
    """(x, y) of a point inside each key that no other key covers."""
    left, top, right, bottom = keys
    width, height = right - left, bottom - top
    w = width // (octaves * 7)
    margin = 14 if (w >= 12 and labels and height <= 139) else height // 10
    x0 = left + (width - octaves * 7 * w) // 2
    white_bottom = bottom - margin
    black_bottom = top + 1 + (white_bottom - top) * 2 // 3
    points = []
    for key in range(count):
        semitone = key % 12
        if KEY_KIND[semitone] == 1:
            b = (2 * w // 3) & ~1
            s = ((2 * w // 3) - 2) // 4
            x = ((key // 12) * 7 + 1 + WHITE_INDEX[semitone]) * w + x0 - b // 2
            if KEY_KIND[(semitone + 2) % 12] == 2:
                x += s
            if KEY_KIND[(semitone + 10) % 12] == 2:
                x -= s
            points.append((x + b // 2, (top + black_bottom) // 2))
        else:
            n = WHITE_INDEX[semitone] + (key // 12) * 7
            points.append((x0 + n * w + w // 2, (black_bottom + white_bottom) // 2))
    return points


def lit_key(colour):
    # The built-in colours: a struck key is black (white keys) or red, a held
    # one runs from red to orange, all without blue; an idle or fading key
    # has blue in it.
    return colour is not None and colour[2] < 8


def start_trace(path):
    return subprocess.Popen([tracer, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def trace_notes(trace):
    """[(chunk, on, pitch)] of every note event cavelo-trace printed."""
    try:
        out = trace.communicate(timeout=60)[0]
    except subprocess.TimeoutExpired:
        trace.kill()
        out = trace.communicate()[0]
    events = []
    for line in out.splitlines():
        words = line.split()
        if len(words) == 5 and not line.startswith('#'):
            events.append((int(words[0]), words[2] == 'on', int(words[3])))
    return events


def sounding_at(events, chunk):
    """The pitches sounding in a chunk: started at or before it, not stopped by then."""
    count = {}
    for at, on, pitch in events:
        if at > chunk:
            break
        count[pitch] = count.get(pitch, 0) + (1 if on else -1)
    return {p for p, n in count.items() if n > 0}


def envelope(data, channels=2):
    """The mean loudness of each 10 ms of 16-bit audio, mono."""
    frames = len(data) // (2 * channels)
    samples = struct.unpack('<%dh' % (frames * channels), data[:frames * 2 * channels])
    window = RATE // 100
    return [sum(abs(v) for v in samples[i * channels:(i + window) * channels]) / (window * channels)
            for i in range(0, frames - window + 1, window)]


def correlation(a, b, lags=20):
    """The best normalized correlation of two envelopes, each from its first
    sound, within `lags` windows of each other."""
    def from_sound(e):
        first = next((i for i, v in enumerate(e) if v > LOUD / 4), len(e))
        return e[first:]
    a, b = from_sound(a), from_sound(b)
    best = 0.0
    for lag in range(-lags, lags + 1):
        pairs = [(a[i], b[i + lag]) for i in range(len(a)) if 0 <= i + lag < len(b)]
        if len(pairs) < 20:
            continue
        ma = sum(p[0] for p in pairs) / len(pairs)
        mb = sum(p[1] for p in pairs) / len(pairs)
        num = sum((x - ma) * (y - mb) for x, y in pairs)
        den = (sum((x - ma) ** 2 for x, _ in pairs) * sum((y - mb) ** 2 for _, y in pairs)) ** 0.5
        if den > 0:
            best = max(best, num / den)
    return best


def mixer_rows():
    """The screen rectangles of the mixer rows' volume bars the panel drew
    last, from the probe's "mixer row N bar at L T R B" lines."""
    rows = {}
    for line in read(stderr_file).decode('utf-8', 'replace').splitlines():
        words = line.split()
        if words[:3] == ['startup:', 'mixer', 'row'] and len(words) >= 10:
            rows[int(words[3])] = tuple(int(v) for v in words[6:10])
    return [rows[k] for k in sorted(rows)]


def tone_level(samples, channel, frequency):
    """dB of one channel's energy at a frequency (Goertzel over a Hann
    window) in interleaved stereo samples."""
    x = samples[channel::2]
    n = len(x)
    if n < 64:
        return -200.0
    coeff = 2 * math.cos(2 * math.pi * frequency / RATE)
    s1 = s2 = 0.0
    for i, v in enumerate(x):
        w = 0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))
        s1, s2 = v * w + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return 10 * math.log10(max(power, 1e-12) / n)


def mixer_click(point, shift=False):
    # Not --sync: a move to where the pointer already is never ends.
    xdo('mousemove', str(point[0]), str(point[1]))
    time.sleep(0.15)
    if shift:
        xdo('keydown', 'shift')
    xdo('click', '1')
    if shift:
        xdo('keyup', 'shift')
    time.sleep(0.3)


def play_until_heard(press, seconds=6):
    """The capture followed from now, the time of the press, and the press
    made: waits up to `seconds` for the first sound after it."""
    audio = Audio(audio_file, skip_written=True)
    pressed = time.time()
    press()
    deadline = time.time() + seconds
    while time.time() < deadline and not audio.sounds(pressed):
        audio.wait(0.1)
    return audio, pressed


def meter_lines():
    """The probe's "mixer meters row N at L T R B and L T R B levels A B"
    lines so far, as (row, left rect, right rect, (A, B))."""
    found = []
    for line in read(stderr_file).decode('utf-8', 'replace').splitlines():
        words = line.split()
        if words[:4] == ['startup:', 'mixer', 'meters', 'row'] and len(words) >= 18 and words[5] == 'at':
            try:
                v = [int(w) for w in words[6:10] + words[11:15] + words[16:18]]
            except ValueError:
                continue
            found.append((int(words[4]), tuple(v[0:4]), tuple(v[4:8]), (v[8], v[9])))
    return found


METER_GREEN = (0, 204, 0)
METER_RED = (221, 0, 0)


def meter_shown(image, rect):
    """The lit height of a meter in a screenshot and whether it is red: the
    lit pixels down its middle column."""
    column = (rect[0] + rect[2]) // 2
    colours = [pixel(image, column, py) for py in range(rect[1], rect[3])]
    lit = [c for c in colours if c in (METER_GREEN, METER_RED)]
    return len(lit), bool(lit) and all(c == METER_RED for c in lit)


def meter_height(rect, level):
    # A meter is lit from its bottom in proportion to the level, full at 200.
    return (rect[3] - rect[1]) * max(0, min(level, 200)) // 200


def check_meters(window):
    """The meters' case; then the entry taken off again."""
    if meters_case(window):
        key(window, 'm')
        time.sleep(0.3)
    # Off the list again: the restart below reads the list it had.
    key(window, 'Delete')
    time.sleep(0.5)


def meters_case(window):
    """With the mixer open over a real MIDI file as it plays, screenshots at
    three times show meters that differ, each as high as the levels the
    panel drew (from the render thread's staff levels) at that moment."""
    cut = os.path.join(music, 'meters.mid')
    try:
        cut_midi(REAL_MIDI, cut, REAL_BEATS)
    except ValueError as e:
        check('%s reads: %s' % (REAL_MIDI, e), False)
        return False
    with open(commands, 'w') as f:
        f.write('open %s\n' % cut)
    activate(window)
    # M answers once the score is laid out: pressed until the panel draws.
    before = len(meter_lines())
    time.sleep(1.0)
    check('the mixer is hidden before the M key', len(meter_lines()) == before)
    deadline = time.time() + 8
    while time.time() < deadline and len(meter_lines()) == before:
        key(window, 'm')
        shown = time.time() + 2
        while time.time() < shown and len(meter_lines()) == before:
            time.sleep(0.1)
    if not check('the M key shows the mixer over the real file', len(meter_lines()) > before):
        return False
    audio, pressed = play_until_heard(lambda: key(window, 'space'))
    if not check('the real file is heard with the mixer open', audio.sounds(pressed)):
        key(window, 'Return')
        return True
    shots_seen = []
    for n in range(3):
        audio.wait(0.5)
        first = len(meter_lines())
        image = screenshot(shots)
        lines = meter_lines()
        if image is None:
            break
        # The levels drawn last before the screenshot, or while it was taken.
        shown_rows = {}
        for row, left, right, levels in lines[:first]:
            shown_rows[row] = [(left, right, levels)]
        for row, left, right, levels in lines[first:]:
            shown_rows.setdefault(row, []).append((left, right, levels))
        seen = {}
        for row, candidates in sorted(shown_rows.items()):
            left, right = candidates[-1][0], candidates[-1][1]
            got = (meter_shown(image, left), meter_shown(image, right))
            match = [c[2] for c in candidates
                     if got == ((meter_height(left, c[2][0]), c[2][0] > 200),
                                (meter_height(right, c[2][1]), c[2][1] > 200))]
            check('row %d\'s meters show %s, as high as levels drawn: %s' % (row, got, [c[2] for c in candidates]),
                  match != [])
            # The levels on the screen as the screenshot began.
            seen[row] = (got, candidates[0][2])
        shots_seen.append(seen)
    key(window, 'Return')
    print('mixer meters at three times (shown, levels drawn): %s' % shots_seen)
    if check('three screenshots of the meters', len(shots_seen) == 3):
        # The staves of this file peak at a few hundredths of full scale,
        # under a pixel of a meter: what the panel drew moves, and the
        # screenshots show it as drawn.
        drawn = [tuple(sorted((r, m) for r, (_, m) in s.items())) for s in shots_seen]
        check('the meters move: the levels drawn at the three times differ', len(set(drawn)) == 3)
        check('the meters show sound while the tune plays',
              all(any(m and m[0] + m[1] > 0 for _, m in s.values()) for s in shots_seen))
        shown = [tuple(sorted((r, g) for r, (g, _) in s.items())) for s in shots_seen]
        # This file's levels are small (most under 14 of 200, a pixel or two
        # of a 22-pixel meter), so two of the times can draw alike.
        check('the meters drawn move between the screenshots: %d of 3 differ' % len(set(shown)),
              len(set(shown)) >= 2)
        # The strips kept over a restart are checked on the two-staff tune,
        # whose tones can be told apart in the capture.
    return True


def strip_states(since=0):
    """The strips the mixer drew last, from the probe's "mixer strip N staff
    S volume V pan P muted M" lines after the first `since`: {N: (S, V, P, M)}."""
    found = {}
    lines = [line for line in read(stderr_file).decode('utf-8', 'replace').splitlines()
             if line.startswith('startup: mixer strip ')]
    for line in lines[since:]:
        words = line.split()
        if len(words) >= 12:
            try:
                found[int(words[3])] = tuple(int(words[i]) for i in (5, 7, 9, 11))
            except ValueError:
                continue
    return found


def strip_lines_count():
    return sum(1 for line in read(stderr_file).decode('utf-8', 'replace').splitlines()
               if line.startswith('startup: mixer strip '))


def check_kept_strips(window, kept, base, heard):
    """After the restart the two-staff entry, found by its strips, has the
    strips it was left with (another entry was removed after it, which once
    wrote that entry's strips over these), and its muted staff stays silent."""
    key(window, 'm')
    time.sleep(0.5)
    found = None
    seen = []
    for step in ['Down'] * 5 + ['Up'] * 5:
        before = strip_lines_count()
        key(window, step)
        deadline = time.time() + 2
        while time.time() < deadline and strip_lines_count() == before:
            time.sleep(0.1)
        time.sleep(0.2)
        states = strip_states(before)
        seen.append(states)
        if states == kept:
            found = states
            break
    if check('the two-staff entry has its strips again: %s, seen %s' % (kept, seen), found is not None):
        again = heard()
        low = min(f for f, _ in base)
        print('mixer after the restart: low %.1f dB (%.1f as written)' % (again[low, 0], base[low, 0]))
        check('the muted staff stays silent after the restart: 40 dB down (%.1f dB)'
              % (base[low, 0] - again[low, 0]), base[low, 0] - again[low, 0] >= 40)
    key(window, 'm')
    time.sleep(0.3)


def check_abc_tune(window):
    """An ABC tune opened in the player plays, with no alert, what the render
    tool plays of it: their loudness envelopes alike by cross-correlation."""
    tune = os.path.join(music, 'rests.abc')
    # Notes and rests of their own lengths: another tune, or silence, reads otherwise.
    with open(tune, 'w') as f:
        f.write('X:1\nT:Rests Between\nM:4/4\nL:1/8\nQ:1/4=240\nK:C\nC2 z2 E z G z|c4 z4|]\n')
    rendered = os.path.join(home, 'rests.wav')
    render = subprocess.run([os.path.join(os.path.dirname(player), 'cavelo-render'), tune, '-o', rendered,
                             '--rate', str(RATE)], capture_output=True, timeout=60)
    if not check('cavelo-render renders the ABC tune: %r' % render.stderr[-300:], render.returncode == 0):
        return
    reference = read(rendered)
    data_at = reference.find(b'data')
    reference = reference[data_at + 8:] if data_at >= 0 else b''
    with open(commands, 'w') as f:
        f.write('open %s\n' % tune)
    activate(window)
    time.sleep(1.0)
    audio, pressed = play_until_heard(lambda: key(window, 'space'))
    # The tune's notes end at 1.5 s.
    audio.wait(1.7)
    key(window, 'Return')
    captured = next((data for start, data in audio.segments
                     if any(s <= start + len(data) / FRAME / RATE and e >= start
                            for s, e in audio.sounds(pressed))), b'')
    if not check('the ABC tune is heard', captured != b''):
        return
    score = correlation(envelope(reference), envelope(captured))
    print('the ABC tune\'s capture against its render: correlation %.3f' % score)
    check('the ABC tune plays what cavelo-render plays (envelope correlation %.3f, at least 0.9)' % score,
          score >= 0.9)
    said = read(log) + read(stderr_file)
    check('no alert while the ABC tune plays', b'BIG_BAD_ERROR' not in said)
    # The tune joined the list: saved again, so that Ctrl-Q asks nothing.
    before = os.path.getmtime(saved_list) if os.path.exists(saved_list) else 0
    key(window, 'ctrl+s')
    deadline = time.time() + 10
    while time.time() < deadline and (os.path.getmtime(saved_list) if os.path.exists(saved_list) else 0) == before:
        time.sleep(0.1)


with tempfile.TemporaryDirectory(prefix='cavelo-loop-') as home:
    config = os.path.join(home, '.config')
    music = os.path.join(home, 'music')
    os.makedirs(music)
    # Names of three lengths, so that their rows tell them apart.
    a = os.path.join(music, 'a.mid')
    b = os.path.join(music, 'bbbbbbbbbbbbbbbbbbbbbb.mid')
    c = os.path.join(music, 'cccccccccc.mid')
    write_midi(a, [(60, 1), (64, 1)])
    # b, never played by the keys, lasts 4 seconds: long enough to be stopped.
    write_midi(b, [(67, 1), (72, 1)] * 8)
    write_midi(c, [(62, 1), (65, 1)])
    saved_list = os.path.join(home, 'Documents', 'tunes.box')
    audio_file = os.path.join(home, 'audio.raw')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='disk',
               SDL_DISKAUDIOFILE=audio_file, HOME=home, XDG_CONFIG_HOME=config,
               XDG_DATA_HOME=os.path.join(home, '.local', 'share'), XDG_DOCUMENTS_DIR=os.path.join(home, 'Documents'),
               CAVELO_FILE_PANEL_ANSWERS=saved_list)
    # A stand-in for xdg-open, first on the path, records what the help asks
    # the desktop to open.
    stand_in = os.path.join(home, 'bin')
    opened_file = os.path.join(home, 'opened.txt')
    os.makedirs(stand_in)
    with open(os.path.join(stand_in, 'xdg-open'), 'w') as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % opened_file)
    os.chmod(os.path.join(stand_in, 'xdg-open'), 0o755)
    env['PATH'] = stand_in + os.pathsep + env.get('PATH', '/usr/bin:/bin')
    env['LSAN_OPTIONS'] = 'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          '..', '..', '..', 'tools', 'player', 'lsan-suppressions.txt')
    env.pop('CAVELO_APP_DIR', None)
    prefs_folder = os.path.join(config, 'Vantrel Preferences')
    log = os.path.join(prefs_folder, 'CV-log.txt')
    commands = os.path.join(config, 'VantrelManager', 'VantrelManagerVtl.cmd')
    COMMAND_FILE[:] = [commands]
    shots = os.path.join(home, 'shots')
    stderr_file = os.path.join(home, 'stderr.txt')
    env['CAVELO_TEST_STDERR'] = stderr_file
    env['CAVELO_STARTUP_PROBE'] = '1'
    os.makedirs(shots)
    # Not a first start (preferences of version 0, no settings): the list
    # starts empty instead of with the sample list, and holds only these tunes.
    os.makedirs(prefs_folder, exist_ok=True)
    with open(os.path.join(prefs_folder, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    # The keyboard panel's built-in colours, which tell a held key from a fading one.
    with open(os.path.join(prefs_folder, 'PlayerDgit.cfg'), 'w') as f:
        f.write('DebugCfgDigit\n\tSampleRate 44100\n\tcouleurMainDroite 0\n\tcouleurMainGauche 0\nFinCfgDigit\n')
    real_file = os.path.exists(REAL_MIDI) and tracer != ''
    kept_duo = None  # (strips, levels as written, listen) of the two-staff entry left muted
    if not real_file:
        print('the keyboard case is left out: needs %s and cavelo-trace' % REAL_MIDI)

    proc, window = start(env, log)
    try:
        check('"Starting" in the log', b'Starting' in read(log))
        if not check('the window is shown', window != ''):
            raise SystemExit(1)
        wx, wy, ww, wh = geometry(window)
        image = screenshot(shots)
        check('a screenshot of the screen', image is not None)

        # ---- F1, the help button and the Help menu open the help index ----
        def opened():
            return read(opened_file).decode('utf-8', 'replace').splitlines() if os.path.exists(opened_file) else []
        activate(window)
        key(window, 'F1')
        wait_for(lambda: len(opened()) >= 1, 5)
        # The help button: the first of the buttons under the window's
        # 22-pixel title bar and its 20-pixel header.
        click_in((wx + 4, wy + 44, wx + 36, wy + 76))
        wait_for(lambda: len(opened()) >= 2, 5)
        # The application menu of the menu bar at the screen's top, held
        # open and let go on its first item.
        xdo('mousemove', '--sync', '57', '10')
        xdo('mousedown', '1')
        time.sleep(0.6)
        xdo('mousemove', '--sync', '80', '34')
        time.sleep(0.3)
        xdo('mouseup', '1')
        wait_for(lambda: len(opened()) >= 3, 5)
        pages = opened()
        print('the help opened %s' % pages)
        if check('F1, the help button and the Help menu each open one page, got %s' % pages, len(pages) == 3):
            for page in pages:
                path = urllib.parse.unquote(page[len('file://'):]) if page.startswith('file://') else ''
                check('%s is an index of the help in the application folder' % page,
                      re.search(r'/Docs/(english|francais)/index\.htm$', path) is not None and os.path.isfile(path))

        # ---- The launcher's requests: each file after the current entry ----
        with open(commands, 'w') as f:
            f.write('open %s\nopen %s\n' % (a, b))
        activate(window)
        time.sleep(1.0)
        check('the command file is removed once read', not os.path.exists(commands))
        key(window, 'Up')
        with open(commands, 'w') as f:
            f.write('open %s\n' % c)
        activate(window)
        time.sleep(1.0)
        check('the second command file is removed too', not os.path.exists(commands))
        image = screenshot(shots)
        selected, extents = list_rows(image, wx, wy) if image else (None, [])
        print('rows after the requests: selected %s, text ends %s' % (selected, extents))
        if check('three rows, got %s' % extents, len(extents) == 3):
            # a is short, c of middle length, b long: a, c, b and not a, b, c.
            check('the list reads a, c, b: c went after the current entry a',
                  extents[0] < extents[1] < extents[2])
        check('the file added last is the current entry (row 1), got %s' % selected, selected == 1)

        # ---- Space plays the selected MIDI entry, Return stops it ----
        audio = Audio(audio_file)
        pressed = time.time()
        key(window, 'space')
        deadline = time.time() + 6
        while time.time() < deadline and not audio.sounds(pressed):
            audio.wait(0.1)
        audio.wait(0.2)
        heard = audio.sounds(pressed)
        check('Space is heard', len(heard) >= 1)
        key(window, 'Return')
        stopped = time.time()
        audio.wait(1.2)
        check('Stop silences it', not audio.sounds(stopped + 0.3))

        # ---- The score view's play slot clicked is heard, its stop slot silences it ----
        key(window, 'Down')
        time.sleep(0.5)
        play_slot, stop_slot = control_slot(1), control_slot(5)
        print('control slots: play %s, stop %s' % (play_slot, stop_slot))
        if check('the view drew its play and stop slots', play_slot is not None and stop_slot is not None):
            audio, pressed = play_until_heard(lambda: click_in(play_slot), 5)
            check('the play slot clicked is heard', len(audio.sounds(pressed)) >= 1)
            # b lasts 4 seconds: stop it while it sounds. The play slot's
            # press shows for half a second before the stop click is taken.
            click_in(stop_slot)
            stopped = time.time()
            audio.wait(2.0)
            check('the stop slot clicked silences it', not audio.sounds(stopped + 1.0))
            if render_tool:
                # What the view played, from its first sound, against the
                # render tool's file at the player's settings: the volume it
                # starts at and the quality a view plays at.
                played = sound_from_first(max((d for _, d in audio.segments), key=len), BAND_FRAMES / RATE)
                rendered = os.path.join(home, 'b.wav')
                subprocess.run([render_tool, b, '-o', rendered, '--volume', '64', '--quality', '2'],
                               env=dict(os.environ, SDL_AUDIODRIVER='dummy'), timeout=60)
                with wave.open(rendered, 'rb') as w:
                    wanted = sound_from_first(w.readframes(w.getnframes()), BAND_FRAMES / RATE)
                if check('the view played a stretch as long as the compared one (%d of %d samples)'
                         % (len(played), 2 * BAND_FRAMES), len(played) == 2 * BAND_FRAMES == len(wanted)):
                    ours, tools = octave_levels(played), octave_levels(wanted)
                    top = max(tools)
                    differences = [round(a - b, 2) for a, b in zip(ours, tools) if b > top - 60]
                    print('octave bands 125 Hz-16 kHz, player - cavelo-render: %s dB' % differences)
                    check('the player sounds as cavelo-render at its settings: within 0.5 dB in every band, got %s'
                          % differences, differences and all(abs(d) <= 0.5 for d in differences))
        # Back to c, where the keys left the selection.
        key(window, 'Up')

        # ---- Play mode 3: two tunes, two bursts, the selection moves ----
        key(window, 'equal', 'Up')
        # The file still holds b's stopped sound until the next tune opens the
        # device anew.
        audio = Audio(audio_file, skip_written=True)
        pressed = time.time()
        key(window, 'space')
        moved = None
        deadline = time.time() + 12
        while time.time() < deadline:
            audio.wait(0.25)
            bursts = audio.sounds(pressed)
            if len(bursts) >= 2:
                image = screenshot(shots)
                moved = list_rows(image, wx, wy)[0] if image else None
                break
        audio.wait(0.8)
        bursts = audio.sounds(pressed)
        key(window, 'Return')
        print('bursts after Space in mode 3: %s' % [(round(s - pressed, 2), round(e - pressed, 2))
                                                   for s, e in bursts])
        if check('two bursts, got %d' % len(bursts), len(bursts) >= 2):
            gap = bursts[1][0] - bursts[0][1]
            check('a gap of silence between the tunes (0.1 s to 6 s), got %.2f s' % gap, 0.1 <= gap <= 6.0)
            check('each tune about half a second', all(0.2 <= e - s <= 1.5 for s, e in bursts[:2]))
        check('the selection moved to the next row (1), got %s' % moved, moved == 1)
        audio.wait(0.5)

        # ---- Each control-bar slot hovered shows its tip in the band ----
        tips_tune = os.path.join(music, 'tips.mid')
        write_midi(tips_tune, [(60, 1), (67, 1)] * 24)
        check_hover_tips(window, tips_tune)
        check_keys_after_alert(window)

        # ---- A real MIDI file with the keyboard panel: the lit keys are the sounding notes ----
        if real_file:
            real_cut = os.path.join(music, 'music005.mid')
            try:
                cut_midi(REAL_MIDI, real_cut, REAL_BEATS)
            except ValueError as e:
                print('FAIL: %s does not read: %s' % (REAL_MIDI, e))
                failures.append('the real file reads')
                real_file = False
        if real_file:
            trace = start_trace(real_cut)  # beside the playing
            with open(commands, 'w') as f:
                f.write('open %s\n' % real_cut)
            activate(window)
            # The slot answers once the new score is ready: clicked until
            # the panel is drawn. The entry, once current, brings its own
            # settings, the panel hidden: a click before that is undone, so
            # the panel must stay shown for a moment.
            def panel_states():
                lines = [line.split() for line in read(stderr_file).decode('utf-8', 'replace').splitlines()]
                return [w[2] for w in lines if len(w) == 5 and w[:2] == ['startup:', 'keyboard']
                        and w[2] in ('shown', 'hidden')]

            def panel_shown():
                return panel_states()[-1:] == ['shown'] and \
                    probe_words(['startup:', 'keyboard', 'keys', 'at']) is not None
            deadline = time.time() + 25
            while time.time() < deadline:
                if panel_shown():
                    time.sleep(1.5)
                    if panel_shown():
                        break
                    continue
                time.sleep(0.3)
                keyboard_slot = control_slot(31)
                if keyboard_slot:
                    xdo('mousemove', '0', '0')  # a move to where the pointer already is never ends
                    click_in(keyboard_slot)
                    # Not clicked again (which hides it) while the panel may be on its way.
                    shown = time.time() + 5
                    while time.time() < shown and not panel_shown():
                        time.sleep(0.1)
            if check('the keyboard slot shows the panel (shown and hidden: %s)' % panel_states(), panel_shown()):
                audio, pressed = play_until_heard(lambda: key(window, 'space'))
                # Into the chords that open the tune.
                audio.wait(1.0)
                # A pause keeps the keys as they were lit. The pause names its
                # chunk only once the panel has stepped while playing, which a
                # loaded machine can delay past the pause: then the tune is
                # resumed and paused again.
                for attempt in range(3):
                    if attempt:
                        print('no pause line after a pause: resumed and paused again')
                        key(window, 'space')
                        audio.wait(1.5)
                        # The press before may have been lost: this one paused.
                        if probe_words(['startup:', 'keyboard', 'paused']) is not None:
                            break
                    key(window, 'space')
                    deadline = time.time() + 8
                    while time.time() < deadline and probe_words(['startup:', 'keyboard', 'paused']) is None:
                        time.sleep(0.1)
                    if probe_words(['startup:', 'keyboard', 'paused']) is not None:
                        break
                time.sleep(0.2)
                paused = probe_words(['startup:', 'keyboard', 'paused', 'at', 'chunk'])
                keys = probe_words(['startup:', 'keyboard', 'keys', 'at'])
                image = screenshot(shots)
                key(window, 'Return')
                if check('the probe names the paused chunk and the keys: %s %s' % (paused, keys),
                         paused is not None and keys is not None and image is not None):
                    chunk, before = int(paused[0]), int(paused[2])
                    rect = tuple(int(v) for v in keys[:4])
                    first, octaves, count, labels = int(keys[5]), int(keys[7]), int(keys[9]), int(keys[11])
                    points = key_sample_points(rect, octaves, count, labels)
                    lit = {first * 12 + k for k, (px, py) in enumerate(points) if lit_key(pixel(image, px, py))}
                    events = trace_notes(trace)
                    shown = range(first * 12, first * 12 + len(points))
                    sounding = {p for p in sounding_at(events, chunk) if p in shown}
                    # Either way: a note starting or ending within a chunk of
                    # the step, or ending since the step before (its fade
                    # starts with the held colour).
                    either = {p for at, on, p in events
                              if p in shown and (abs(at - chunk) <= 1 or (not on and before < at <= chunk))}
                    print('keyboard at chunk %d (step before %d): lit %s, sounding %s, either %s'
                          % (chunk, before, sorted(lit), sorted(sounding), sorted(either)))
                    check('notes sound at the paused chunk', len(sounding - either) >= 1)
                    check('every sounding note is lit: missing %s' % sorted(sounding - lit - either),
                          not (sounding - lit - either))
                    check('no other key is lit: extra %s' % sorted(lit - sounding - either),
                          not (lit - sounding - either))
            # Off the list again: the restart below reads the list it had.
            key(window, 'Delete')
            time.sleep(0.5)

        # ---- An audio file in the list is heard as it is, at its length ----
        # 0.6 s of two tones, loud from the first frame to the last: 440 Hz
        # on the left, 660 Hz at two thirds of its level on the right. After
        # the keyboard's case, whose tune was stopped while paused: Space then
        # plays this file, not the paused tune again.
        wav = os.path.join(music, 'tones.wav')
        frames = int(0.6 * RATE)
        left = [int(12000 * math.cos(2 * math.pi * 440 * i / RATE)) for i in range(frames)]
        right = [int(8000 * math.cos(2 * math.pi * 660 * i / RATE)) for i in range(frames)]
        write_wav(wav, left, right)
        with open(commands, 'w') as f:
            f.write('open %s\n' % wav)
        activate(window)
        time.sleep(1.0)
        audio, pressed = play_until_heard(lambda: key(window, 'space'))
        audio.wait(1.0)
        key(window, 'Return')
        found = heard_file([seg for seg in audio.segments if seg[0] >= pressed - 0.5], left, right)
        if check('the audio file is heard', found is not None):
            own, other, heard = found
            print('audio file: correlation with its own channel %.3f left, %.3f right, with the other %.3f, %.3f; '
                  'heard %.1f ms of %.1f ms' % (own + other + (heard * 1000 / RATE, frames * 1000 / RATE)))
            # The master reverb and widening leave an audio file as it is.
            check('each side is the file\'s own channel: correlation above 0.99, below 0.05 with the other',
                  all(o > 0.99 and abs(x) < 0.05 for o, x in zip(own, other)))
            check('heard at its length, within 10 ms', abs(heard - frames) <= RATE // 100)
        audio.wait(0.5)
        # ---- The mixer: a staff muted, soloed, panned and halved, as heard ----
        # Two staves of their own pitches (C5 and G3, no shared partials).
        duo = os.path.join(music, 'duo.mid')
        high, low = 523.25, 196.0
        write_midi_parts(duo, [('High', 72), ('Low', 55)], 3)
        with open(commands, 'w') as f:
            f.write('open %s\n' % duo)
        activate(window)
        time.sleep(1.0)
        duo_lines = strip_lines_count()
        key(window, 'm')
        # The panel is drawn again once the new score is laid out.
        deadline = time.time() + 4
        time.sleep(0.6)
        while time.time() < deadline and len(mixer_rows()) < 2:
            time.sleep(0.2)
        rows = mixer_rows()
        print('mixer rows (volume bars): %s' % rows)
        if check('the M key shows the mixer with a row per staff, got %d' % len(rows), len(rows) == 2):
            def heard():
                audio, pressed = play_until_heard(lambda: key(window, 'space'), 4)
                audio.wait(0.5)
                key(window, 'Return')
                data = max((d for start, d in audio.segments if start >= pressed - 0.5), key=len, default=b'')
                frames = len(data) // FRAME
                samples = struct.unpack('<%dh' % (frames * 2), data[:frames * FRAME])
                first = next((i for i, v in enumerate(samples) if abs(v) > LOUD), len(samples)) // 2 * 2
                part = samples[first + 2 * RATE // 20:first + 2 * RATE // 20 + 2 * 8192]
                audio.wait(0.3)
                return {(f, c): tone_level(part, c, f) for f in (high, low) for c in (0, 1)}

            def mute_of(row):
                bar = rows[row]
                return (bar[2] + 10, bar[1])

            def levels(h):
                return ' '.join('%s %s %.1f' % ('high' if f == high else 'low', 'LR'[c], v)
                                for (f, c), v in sorted(h.items()))

            base = heard()
            print('mixer: as written %s dB' % levels(base))
            mixer_click(mute_of(1))
            muted = heard()
            print('mixer: low staff muted %s dB' % levels(muted))
            check('a click on a mute takes that staff\'s pitch 40 dB down (%.1f dB)' % (base[low, 0] - muted[low, 0]),
                  base[low, 0] - muted[low, 0] >= 40)
            check('the other staff stays within 3 dB (%.1f dB)' % (base[high, 0] - muted[high, 0]),
                  abs(base[high, 0] - muted[high, 0]) <= 3)
            mixer_click(mute_of(1))
            mixer_click(mute_of(1), shift=True)
            solo = heard()
            print('mixer: low staff soloed %s dB' % levels(solo))
            check('Shift-click solos: the other staff 40 dB down (%.1f dB), this one kept (%.1f dB)'
                  % (base[high, 0] - solo[high, 0], base[low, 0] - solo[low, 0]),
                  base[high, 0] - solo[high, 0] >= 40 and abs(base[low, 0] - solo[low, 0]) <= 3)
            mixer_click(mute_of(0))
            # The pan: a click on the name line at the bar's left end.
            bar = rows[0]
            mixer_click((bar[0], bar[1] - 5))
            panned = heard()
            print('mixer: high staff panned left %s dB' % levels(panned))
            # A hard-left staff still reaches the right about 9 dB under the
            # left: the synthesizer places a stereo sound, it does not cut a side.
            check('a pan fully left moves that staff to the left, 6 dB or more (%.1f dB under the left)'
                  % (panned[high, 0] - panned[high, 1]), panned[high, 0] - panned[high, 1] >= 6)
            check('the pan leaves the other staff in the middle (%.1f dB)' % (panned[low, 0] - panned[low, 1]),
                  abs(panned[low, 0] - panned[low, 1]) <= 1)
            # The volume bar at its middle: volume 63 of 127.
            bar = rows[1]
            mixer_click(((bar[0] + bar[2]) // 2, (bar[1] + bar[3]) // 2))
            halved = heard()
            change = halved[low, 0] - base[low, 0]
            print('mixer: low staff at volume 63 of 127: %.2f dB (%.2f dB right)'
                  % (change, halved[low, 1] - base[low, 1]))
            # The level follows the volume linearly: 20 log10(63 / 127) = -6.09 dB.
            law = 20 * math.log10(63 / 127)
            check('the volume bar at half gives %.2f dB, the linear law\'s %.2f dB within 0.5 dB' % (change, law),
                  abs(change - law) <= 0.5)
            # The low staff muted and the entry left in the list; the meters'
            # entry below is added after it and removed again, which leaves
            # this one current. The restart finds its strips and silence.
            since = strip_lines_count()
            mixer_click(mute_of(1))
            deadline = time.time() + 2
            while time.time() < deadline and strip_states(since).get(1, (0, 0, 0, 0))[3] != 1:
                time.sleep(0.1)
            kept_duo = (strip_states(duo_lines), base, heard)
            print('mixer strips kept with the entry: %s' % kept_duo[0])
            key(window, 'm')
            time.sleep(0.3)
        elif rows:
            key(window, 'm')  # hidden again for the cases below
            time.sleep(0.3)
        if kept_duo is None:
            # Off the list again: the restart below reads the list it had.
            key(window, 'Delete')
            time.sleep(0.5)
        # ---- The mixer's meters follow a real MIDI file as it plays ----
        if os.path.exists(REAL_MIDI):
            check_meters(window)

        # ---- A click at the middle of the position bar seeks there ----
        if render_tool:
            check_position_bar_seeks(window)
        # ---- The cursor on the heard measure, page 2 after the turn ----
        if tracer:
            check_cursor_follows(window, BREAKS_SCORE)
        # ---- The wheel over a zoomed page scrolls it (a copy: the list
        # asks before it takes a file it holds) ----
        wheel_score = os.path.join(music, 'breaks-wheel.xml')
        with open(wheel_score, 'wb') as f:
            f.write(read(BREAKS_SCORE))
        check_wheel_on_zoomed_page(window, wheel_score)

        # ---- F fills the screen, F gives the window back its place and size ----
        before = geometry(window)
        screen = tuple(int(v) for v in xdo('getdisplaygeometry').split()[:2])
        key(window, 'f')
        deadline = time.time() + 5
        filled = before
        while time.time() < deadline and filled == before:
            time.sleep(0.2)
            filled = geometry(window)
        print('fill screen: %s on a %s screen, then back from %s' % (before, screen, filled))
        # The frame the window manager adds may reach a little past the screen's edges.
        check('F makes the window as wide as the screen and taller: %s from %s' % (filled, before),
              abs(filled[2] - screen[0]) <= 16 and filled[3] > before[3] and filled[3] <= screen[1] + 40)
        key(window, 'f')
        deadline = time.time() + 5
        restored = filled
        while time.time() < deadline and restored != before:
            time.sleep(0.2)
            restored = geometry(window)
        check('F again restores the place and size: %s, got %s' % (before, restored), restored == before)

        # ---- Ctrl-Q with the list modified asks first; Escape cancels ----
        xdo('key', '--window', window, 'ctrl+q')
        # The question is a window of its own; Escape goes to it once it has the focus.
        question = wait_for(lambda: alert_window(proc, window), 10)
        check('Ctrl-Q with a modified list asks before it quits', proc.poll() is None and question != '')
        if question:
            xdo('windowfocus', '--sync', question)
            time.sleep(0.2)
        xdo('key', 'Escape')
        gone = wait_for(lambda: alert_window(proc, window) == '', 10)
        check('cancelling the question keeps the player running, the question gone',
              proc.poll() is None and gone)

        # ---- Saved through the panel, moved, then Ctrl-Q ----
        key(window, 'ctrl+s')
        # A loaded machine may take a while to write it: poll, within a bound.
        deadline = time.time() + 10
        while not os.path.exists(saved_list) and time.time() < deadline:
            time.sleep(0.1)
        check('the list is saved where the panel answered', os.path.exists(saved_list))
        # Dragged by its header, as a user moves it.
        xdo('mousemove', str(wx + 150), str(wy + 34))
        time.sleep(0.2)
        xdo('mousedown', '1')
        for step in range(1, 11):
            xdo('mousemove', str(wx + 150 + 6 * step), str(wy + 34 - 4 * step))
            time.sleep(0.03)
        xdo('mouseup', '1')
        time.sleep(0.8)
        moved_geometry = geometry(window)
        check('the header drag moved the window 60 right and 40 up: from %s to %s' % ((wx, wy), moved_geometry[:2]),
              moved_geometry[:2] == (wx + 60, wy - 40))
        quit_player(proc, window)
        prefs = read(os.path.join(prefs_folder, 'CaveloPlayerPrefv640.cfg'))
        check('"Closing" in the log', b'Closing' in read(log))
        if check('the preferences are saved, version 4: %r' % prefs[:4], prefs[:2] == b'\x00\x04'):
            version, folder, name, mode, rect = prefs_fields(prefs)
            print('preferences: list %s%s, mode %d, window %s' % (folder, name, mode, rect))
            check('the preferences name the saved list', os.path.join(folder, name) == saved_list)
            # The native window carries the frame around the content.
            check('the preferences keep the window\'s content, 600 x 400, moved with it: got %s' % (rect,),
                  (rect[2] - rect[0], rect[3] - rect[1]) == (600, 400) and
                  (rect[0] - moved_geometry[0], rect[1] - moved_geometry[1]) == (200 - wx, 200 - wy))

        # ---- A restart: the same place and size, the same list ----
        proc, window = start(env, log)
        if check('the window is shown again', window != ''):
            again = geometry(window)
            check('the window is where it was left: %s, got %s' % (moved_geometry, again), again == moved_geometry)
            image = screenshot(shots)
            _, extents = list_rows(image, again[0], again[1]) if image else (None, [])
            expected_rows = 4 + (kept_duo is not None)
            check('the list is read again: %d rows, got %s' % (expected_rows, extents),
                  len(extents) == expected_rows)
            if kept_duo:
                check_kept_strips(window, *kept_duo)
            check_abc_tune(window)
            quit_player(proc, window)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

finish()
