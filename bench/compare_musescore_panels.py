#!/usr/bin/env python3
"""The player's keyboard panel and playback cursor beside MuseScore 3's, on
the same files at the same play times, from screenshots of both on screen.

How MuseScore is made to show a play time. It plays for real: there is no
sound card here, so a private PulseAudio server is started with a null sink
(module-null-sink) and mscore3 plays into it, on a private Xvfb
(QT_QPA_PLATFORM=xcb), with a fresh home folder whose MuseScore3.ini turns
off the first-start wizard, the start centre and the tours. A MIDI file is
first converted to .mscz (`mscore3 -o`, offscreen) so that the import panel
does not open; the same import is played. The window is set to the screen's
1920 x 1080, so its Piano Keyboard panel (View > Piano Keyboard, key P)
shows all 88 keys, A0 to C8; it lights in blue the keys of the notes its
sequencer plays (drum staves included). Space plays; screenshots are taken
one after another with `xwd` (about 30 ms each) while it plays. Each shot
gives the keys lit and the status bar's "Play M:BB:TTT" (measure, beat,
ticks of 480 a quarter): the position of the last chord or rest reached,
read by the shapes of its digits (drawn by ImageMagick in DejaVu Sans, the
font Qt uses here) and turned into seconds through the file's time
signatures and tempo map. The shot was taken between that position and the
next one a later shot shows: that stretch is the shot's play time. The wall
clock is not used: against it MuseScore's position runs about 1.3 times too
fast on this null sink. A shot whose status bar does not read, or shows less
than one before it, is left out.

Our player plays the same file under the same kind of Xvfb with
SDL_AUDIODRIVER=disk, its keyboard panel opened by its control-bar slot.
For each play time asked for it plays from the start (Space), pauses there
(Space), the start-up probe names the chunk the panel last lit and where its
keys lie, a screenshot is taken, and Return stops it. A paused panel keeps
the keys of its last step lit; the chunk less the trace's latency is the
file's time.

Keys (the MIDI file, by default the end-to-end check's music005.mid): per
play time of ours, the keys lit by each over the keys both panels show, the
MuseScore shot whose stretch holds that time, and the match: with every key,
and with the keys that a drum note covers left out of both (MuseScore lights
a drum note for its written length, ours for the sixteenth it plays). A time
whose shot's stretch has a note starting or ending within TOLERANCE is
listed but not counted. The table is given twice: with the shots at their
status bar's time, and moved by the lag (0 to 1 s) that best fits
MuseScore's own keys to the file's pitched notes, since its keys trail its
status bar. Ours is also held against what it plays (`cavelo-trace`) at its
own time, MuseScore's keys against the file and against its own MIDI export
of the same import. Then the same again on a control file made here, plain
triads a second each with nothing tied (leave it out with --no-control).

Cursor (the MusicXML score, by default a three-page piano score of the
shared test data with its tempo written): per stretch of MuseScore's shots,
the measure its status bar names, and the measure, page and cursor x that
our view shows at the stretch's middle (`cavelo-trace --follow`); a stretch
within 0.1 s of a barline is listed but not counted.

usage: compare_musescore_panels.py BUILD_DIR [--midi FILE] [--score FILE]
           [--seconds S] [--score-seconds S] [--keep DIR] [--only keys|cursor]
           [--no-control]
Needs mscore3 (Debian musescore3), pulseaudio, Xvfb, xdotool, xwd (x11-apps), ImageMagick.
"""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare_keyboard_musescore import read_var  # noqa: E402
from xvfb_player import start_display  # noqa: E402

ROOT = os.path.dirname(HERE)
SCREEN = (1920, 1080)
TOLERANCE = 0.06       # seconds around a note event where either panel may show either state
BARLINE = 0.1          # seconds around a barline where either cursor may be on either measure
CHUNK = 220 / 44100
MUSESCORE_INI = """[application]
startup\\firstStart=false
startup\\showNavigator=false
startup\\showPlayPanel=false
startup\\showSplashScreen=false
startup\\showStartCenter=false

[ui]
application\\startup\\showTours=false
application\\startup\\showStartCenter=false
application\\startup\\showPlayPanel=false
"""


# ---- Screenshots ----

def run(args, env, seconds=20):
    try:
        return subprocess.run(args, env=env, capture_output=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def xdo(env, *args):
    r = run(['xdotool'] + [str(a) for a in args], env, 10)
    return r.stdout.decode('utf-8', 'replace') if r else ''


class Image:
    """A screenshot as 8-bit RGB (a PPM, or an XWD of 32-bit pixels); pixels
    outside it read as None."""

    def __init__(self, data):
        if data[:2] == b'P6':
            parts = data.split(maxsplit=4)
            if len(parts) < 5:
                raise ValueError('not a PPM image')
            self.w, self.h, self.stride, self.order = int(parts[1]), int(parts[2]), 0, (0, 1, 2)
            self.stride, self.step = self.w * 3, 3
            self.data, self.offset = parts[4], 0
        else:
            if len(data) < 100:
                raise ValueError('not an XWD image')
            f = struct.unpack('>25I', data[:100])
            header, depth, self.w, self.h, order, bpp, self.stride, ncolors = f[0], f[3], f[4], f[5], f[7], f[11], \
                f[12], f[19]
            if f[2] != 2 or bpp != 32 or depth not in (24, 32) or f[14:17] != (0xFF0000, 0xFF00, 0xFF) or \
                    self.stride < self.w * 4 or self.w > 16384 or self.h > 16384:
                raise ValueError('not a 32-bit true-colour XWD image')
            self.step, self.offset, self.data = 4, header + ncolors * 12, data
            self.order = (2, 1, 0) if order == 0 else (1, 2, 3)
        if len(self.data) < self.offset + self.stride * self.h:
            raise ValueError('short image')

    def px(self, x, y):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return None
        i = self.offset + y * self.stride + x * self.step
        r, g, b = self.order
        return self.data[i + r], self.data[i + g], self.data[i + b]

    def gray(self, x, y):
        p = self.px(x, y)
        return 255 if p is None else (p[0] + p[1] + p[2]) // 3


def screenshot(env, path, fast=True):
    """(Image or None, wall time before, wall time after). Fast: `xwd` (about
    30 ms), read only for a 32-bit true-colour screen; otherwise ImageMagick's
    `import` (a PPM, about 100 ms), which also reads a screen whose visual a
    program changed."""
    before = time.time()
    if fast:
        with open(path, 'wb') as out:
            try:
                subprocess.run(['xwd', '-root', '-silent'], env=env, stdout=out, stderr=subprocess.DEVNULL,
                               timeout=20)
            except subprocess.TimeoutExpired:
                pass
    else:
        run(['import', '-window', 'root', '-depth', '8', 'ppm:' + path], env)
    after = time.time()
    try:
        with open(path, 'rb') as f:
            return Image(f.read()), before, after
    except (OSError, ValueError):
        return None, before, after


def image_of(path):
    r = subprocess.run(['convert', path, '-depth', '8', 'ppm:-'], capture_output=True, timeout=20)
    return Image(r.stdout)


# ---- MuseScore's status bar: "Play M:BB:TTT" ----

GRID = (5, 9)


def shape(cells):
    """Darkness (0..1) of a glyph's ink box resampled to GRID; cells[y][x] are grays."""
    rows = [y for y in range(len(cells)) if any(g < 200 for g in cells[y])]
    cols = [x for x in range(len(cells[0])) if any(cells[y][x] < 200 for y in range(len(cells)))] if cells else []
    if not rows or not cols:
        return None
    y0, y1, x0, x1 = rows[0], rows[-1] + 1, cols[0], cols[-1] + 1
    gw, gh = GRID
    out = []
    for gy in range(gh):
        for gx in range(gw):
            ya, yb = y0 + (y1 - y0) * gy / gh, y0 + (y1 - y0) * (gy + 1) / gh
            xa, xb = x0 + (x1 - x0) * gx / gw, x0 + (x1 - x0) * (gx + 1) / gw
            total = weight = 0.0
            for y in range(int(ya), min(int(yb) + 1, y1)):
                wy = min(yb, y + 1) - max(ya, y)
                for x in range(int(xa), min(int(xb) + 1, x1)):
                    wx = min(xb, x + 1) - max(xa, x)
                    if wx > 0 and wy > 0:
                        total += wx * wy * (255 - cells[y][x]) / 255
                        weight += wx * wy
            out.append(total / weight if weight else 0.0)
    return out


def digit_shapes():
    """The ten digits' shapes, drawn in DejaVu Sans at 12 pixels."""
    shapes = {}
    with tempfile.TemporaryDirectory(prefix='cavelo-digits-') as tmp:
        for d in '0123456789':
            path = os.path.join(tmp, d + '.png')
            subprocess.run(['convert', '-background', 'white', '-fill', 'black', '-font', 'DejaVu-Sans',
                            '-pointsize', '12', '-density', '72', 'label:' + d, path], capture_output=True, timeout=20)
            im = image_of(path)
            shapes[d] = shape([[im.gray(x, y) for x in range(im.w)] for y in range(im.h)])
    if any(s is None for s in shapes.values()):
        raise SystemExit('ImageMagick drew no digits (needs the DejaVu fonts)')
    return shapes


def status_position(im, digits):
    """(measure, beat, tick) of the status bar's last word at the window's
    bottom right, or None when it is not "M:BB:TTT"."""
    x0, x1 = im.w - 420, im.w - 4
    dark = [y for y in range(im.h - 40, im.h) if any(im.gray(x, y) < 140 for x in range(x0, x1))]
    if not dark:
        return None
    # The last band of text rows.
    band = [dark[-1]]
    for y in reversed(dark[:-1]):
        if y != band[0] - 1:
            break
        band.insert(0, y)
    if not 6 <= len(band) <= 16:
        return None
    top, bottom = band[0] - 1, band[-1] + 2
    inked = [any(im.gray(x, y) < 180 for y in range(top, bottom)) for x in range(x0, x1)]
    runs, start = [], None
    for i, on in enumerate(inked + [False]):
        if on and start is None:
            start = i
        elif not on and start is not None:
            runs.append((x0 + start, x0 + i))
            start = None
    # The last word: the glyphs after the last gap of 6 pixels or more.
    word = runs[-1:]
    for run_ in reversed(runs[:-1]):
        if word[0][0] - run_[1] >= 6:
            break
        word.insert(0, run_)
    text = ''
    for a, b in word:
        cells = [[im.gray(x, y) for x in range(a, b)] for y in range(top, bottom)]
        if b - a <= 3:
            text += ':'
            continue
        s = shape(cells)
        if s is None or b - a > 9:
            return None
        text += min(digits, key=lambda d: sum((u - v) ** 2 for u, v in zip(s, digits[d])))
    m = re.fullmatch(r'(\d+):(\d\d):(\d\d\d)', text)
    return tuple(int(g) for g in m.groups()) if m else None


# ---- Timing of the files: measures and tempo in MuseScore's 480 ticks a quarter ----

class Timing:
    """Measure starts and a tempo map in ticks of 480 a quarter."""

    def __init__(self, signatures, tempos, measures=2000):
        # signatures: [(tick, beats, beat type)] at measure starts; tempos: [(tick, us per quarter)]
        self.tempos = sorted(tempos) or [(0, 500000)]
        if self.tempos[0][0] != 0:
            self.tempos.insert(0, (0, 500000))
        signatures = sorted(signatures) or [(0, 4, 4)]
        self.starts, self.beat_ticks = [], []
        tick, k = 0, 0
        while len(self.starts) < measures:
            while k + 1 < len(signatures) and signatures[k + 1][0] <= tick:
                k += 1
            _, beats, kind = signatures[k]
            length = max(1, beats * 1920 // max(1, kind))
            self.starts.append(tick)
            self.beat_ticks.append(max(1, 1920 // max(1, kind)))
            tick += length

    def tick_of(self, measure, beat, tick):
        if not 1 <= measure <= len(self.starts):
            return None
        return self.starts[measure - 1] + (beat - 1) * self.beat_ticks[measure - 1] + tick

    def seconds(self, tick):
        s, last, tempo = 0.0, 0, self.tempos[0][1]
        for t, value in self.tempos[1:]:
            if t >= tick:
                break
            s += (t - last) * tempo / 480 / 1e6
            last, tempo = t, value
        return s + (tick - last) * tempo / 480 / 1e6

    def measure_at(self, seconds):
        """(measure from 1, seconds to its nearer barline)."""
        m = 0
        while m + 1 < len(self.starts) and self.seconds(self.starts[m + 1]) <= seconds:
            m += 1
        edges = [self.seconds(self.starts[m])] + ([self.seconds(self.starts[m + 1])] if m + 1 < len(self.starts)
                                                  else [])
        return m + 1, min(abs(seconds - e) for e in edges)


def midi_timing(path):
    """The file's Timing and [(start s, end s, pitch, channel)] of all its notes, drums included."""
    data = open(path, 'rb').read()
    if data[:4] != b'MThd' or len(data) < 14:
        raise ValueError('%s: not a MIDI file' % path)
    header = int.from_bytes(data[4:8], 'big')
    count, division = int.from_bytes(data[10:12], 'big'), int.from_bytes(data[12:14], 'big')
    if division == 0 or division & 0x8000:
        raise ValueError('%s: no ticks per quarter' % path)
    at, tempos, signatures, events = 8 + header, [], [], []
    for _ in range(count):
        if at + 8 > len(data):
            break
        length = int.from_bytes(data[at + 4:at + 8], 'big')
        body, at = data[at + 8:at + 8 + length], at + 8 + length
        i, tick, status = 0, 0, 0
        try:
            while i < len(body):
                delta, i = read_var(body, i)
                tick += delta
                if body[i] & 0x80:
                    status = body[i]
                    i += 1
                if status == 0xFF:
                    kind = body[i]
                    n, i = read_var(body, i + 1)
                    value = body[i:i + n]
                    t = tick * 480 // division
                    if kind == 0x51 and n == 3:
                        tempos.append((t, int.from_bytes(value, 'big')))
                    elif kind == 0x58 and n >= 2:
                        signatures.append((t, value[0], 1 << min(value[1], 6)))
                    i += n
                elif status in (0xF0, 0xF7):
                    n, i = read_var(body, i)
                    i += n
                else:
                    kind, channel = status & 0xF0, status & 0x0F
                    if kind in (0x80, 0x90):
                        events.append((tick * 480 // division, kind == 0x90 and body[i + 1] > 0, channel, body[i]))
                    i += 1 if kind in (0xC0, 0xD0) else 2
        except IndexError:
            pass  # a track cut short ends there
    timing = Timing(signatures, tempos)
    notes, held = [], {}
    for tick, on, channel, pitch in sorted(events, key=lambda e: (e[0], e[1])):
        if on:
            held.setdefault((channel, pitch), []).append(tick)
        elif held.get((channel, pitch)):
            start = held[(channel, pitch)].pop(0)
            notes.append((timing.seconds(start), timing.seconds(tick), pitch, channel))
    return timing, notes


def musicxml_timing(path):
    """The first part's time signatures and <sound tempo> marks, each at its
    measure's start (whole measures; pickups are not looked for)."""
    root = ET.parse(path).getroot()
    part = root.find('part')
    if part is None:
        raise ValueError('%s: no part' % path)
    signatures, tempos, tick, beats, kind = [], [], 0, 4, 4
    for measure in part.findall('measure'):
        time_ = measure.find('attributes/time')
        if time_ is not None and time_.findtext('beats', '').isdigit() and time_.findtext('beat-type', '').isdigit():
            beats, kind = int(time_.findtext('beats')), int(time_.findtext('beat-type'))
            signatures.append((tick, beats, kind))
        for sound in measure.iter('sound'):
            try:
                bpm = float(sound.get('tempo', ''))
            except ValueError:
                continue
            if bpm > 0:
                tempos.append((tick, int(60e6 / bpm)))
                break
        tick += max(1, beats * 1920 // max(1, kind))
    if not tempos:
        tempos = [(0, 500000)]  # MuseScore's 120 a minute when the file gives none
    return Timing(signatures, tempos)


# ---- MuseScore's piano keyboard ----

def runs_in_row(im, y, x0, x1, dark=80):
    runs, start = [], None
    for x in range(x0, x1 + 1):
        on = x < x1 and im.gray(x, y) < dark
        if on and start is None:
            start = x
        elif not on and start is not None:
            runs.append((start, x))
            start = None
    return runs


def musescore_keys(im):
    """{pitch: (x, y)} of a point inside each key of the Piano Keyboard panel
    that no other key covers, or None when the panel showing A0 to C8 is not
    found."""
    black_rows, white_rows = [], []
    for y in range(im.h // 2, im.h):
        runs = runs_in_row(im, y, 0, im.w)
        wide = [r for r in runs if 12 <= r[1] - r[0] <= 40]
        narrow = [r for r in runs if r[1] - r[0] <= 3]
        if len(wide) == 36:
            black_rows.append((y, wide))
        elif black_rows and not wide and len(narrow) >= 50 and y - black_rows[-1][0] <= 12:
            white_rows.append((y, narrow))
    if not black_rows or not white_rows:
        return None
    yb, blacks = black_rows[len(black_rows) // 2]
    yw, separators = white_rows[0]
    yw += 2  # clear of the black keys' rounded ends, above the octave labels
    edges = [(a + b) // 2 for a, b in separators]
    whites = list(zip(edges, edges[1:]))
    if len(whites) != 52 or len(blacks) != 36:
        return None
    points, pitch, black_at = {}, 21, 0
    names = 'A.BC.D.EF.G.'  # from A0: a dot is the black key after the white one before it
    for i, (a, b) in enumerate(whites):
        points[pitch] = ((a + b) // 2 - (b - a) // 4, yw)
        pitch += 1
        if pitch <= 108 and names[(pitch - 21) % 12] == '.':
            if black_at >= len(blacks) or not (blacks[black_at][0] < b < blacks[black_at][1]):
                return None  # the black keys do not stand where the A0 to C8 pattern puts them
            points[pitch] = ((blacks[black_at][0] + blacks[black_at][1]) // 2, yb)
            black_at += 1
            pitch += 1
    return points if pitch == 109 else None


def musescore_lit(im, points):
    lit = set()
    for pitch, (x, y) in points.items():
        p = im.px(x, y)
        if p is not None and p[2] - p[0] > 80:  # the lit keys' blue, (86, 136, 220)
            lit.add(pitch)
    return lit


# ---- MuseScore playing ----

def start_pulseaudio(runtime):
    """A PulseAudio server with a null sink in `runtime`, or None."""
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=runtime)
    proc = subprocess.Popen(['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
                             '-L', 'module-null-sink', '-L', 'module-native-protocol-unix'], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 15
    while time.time() < deadline and proc.poll() is None:
        r = run(['pactl', 'list', 'short', 'sinks'], env, 5)
        if r and r.returncode == 0 and b'null' in r.stdout:
            return proc
        time.sleep(0.2)
    stop(proc)
    return None


def stop(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def musescore_play(path, display, runtime, tmp, seconds, keyboard, digits, timing, keep):
    """The shots taken while MuseScore plays `path` whose status bar reads,
    each {'wall': seconds from the Space press, 'position': (measure, beat,
    tick), 'shown': its play seconds, 'window': (from, to) the play seconds
    the shot was taken in, 'lit': keys or None}, and the key points."""
    home = tempfile.mkdtemp(prefix='mscore-home-', dir=tmp)
    os.makedirs(os.path.join(home, '.config', 'MuseScore'))
    with open(os.path.join(home, '.config', 'MuseScore', 'MuseScore3.ini'), 'w') as f:
        f.write(MUSESCORE_INI)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=display, QT_QPA_PLATFORM='xcb',
               XDG_CONFIG_HOME=os.path.join(home, '.config'), XDG_DATA_HOME=os.path.join(home, '.local', 'share'))
    if path.lower().endswith(('.mid', '.midi', '.kar')):
        converted = os.path.join(tmp, 'converted.mscz')
        run(['mscore3', '-o', converted, path], dict(env, QT_QPA_PLATFORM='offscreen'), 300)
        if not os.path.exists(converted):
            raise SystemExit('mscore3 did not convert %s' % path)
        path = converted
    proc = subprocess.Popen(['mscore3', path], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    shots = []
    try:
        window, deadline = '', time.time() + 90
        while not window and time.time() < deadline and proc.poll() is None:
            found = xdo(env, 'search', '--name', '^MuseScore 3: ').split()
            window = found[-1] if found else ''
            time.sleep(0.5)
        if not window:
            raise SystemExit('MuseScore 3 showed no score window')
        xdo(env, 'windowmove', window, 0, 0)
        xdo(env, 'windowsize', window, SCREEN[0], SCREEN[1])
        time.sleep(2.0)
        xdo(env, 'windowfocus', '--sync', window)
        time.sleep(0.5)
        points = None
        if keyboard:
            xdo(env, 'key', 'p')
            deadline = time.time() + 15
            while points is None and time.time() < deadline:
                time.sleep(0.5)
                im, _, _ = screenshot(env, os.path.join(tmp, 'mscore.xwd'))
                points = musescore_keys(im) if im else None
            if points is None:
                raise SystemExit("MuseScore's Piano Keyboard panel with A0 to C8 was not found")
        xdo(env, 'mousemove', SCREEN[0] - 60, SCREEN[1] // 2)  # over the inspector, away from the keys
        time.sleep(0.3)
        xdo(env, 'key', 'space')
        start = time.time()
        n = 0
        while time.time() < start + seconds + 0.5 and proc.poll() is None:
            shot = os.path.join(keep or tmp, 'mscore-%03d.xwd' % n)
            im, before, after = screenshot(env, shot)
            n += 1
            if im is None:
                continue
            position = status_position(im, digits)
            tick = timing.tick_of(*position) if position else None
            shots.append({'wall': (before + after) / 2 - start, 'position': position,
                          'shown': timing.seconds(tick) if tick is not None else None,
                          'lit': musescore_lit(im, points) if points else None})
            if not keep:
                os.remove(shot)
        xdo(env, 'key', 'space')
    finally:
        stop(proc)
    # The status bar shows the last chord or rest reached, so a shot's play
    # time lies from its position to the next position a later shot shows.
    # A position lower than one shown before did not read right.
    read, highest = [], -1.0
    for shot in shots:
        if shot['shown'] is not None and shot['shown'] >= highest:
            highest = shot['shown']
            read.append(shot)
    for i, shot in enumerate(read):
        later = [r['shown'] for r in read[i + 1:] if r['shown'] > shot['shown']]
        shot['window'] = (shot['shown'], later[0]) if later else None
    return [r for r in read if r['window']], points


# ---- Our player ----

KEY_KIND = (2, 1, 2, 1, 2, 2, 1, 2, 1, 2, 1, 2)  # by semitone from C: 2 white, 1 black
WHITE_INDEX = (0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6)


def our_key_points(keys, octaves, count, labels):
    """(x, y) of a point inside each key of our panel that no other key covers,
    as the panel lays its keys out."""
    left, top, right, bottom = keys
    width, height = right - left, bottom - top
    w = width // max(1, octaves * 7)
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


def our_lit(p):
    # The built-in colours: a struck or held key has no blue; an idle or fading one has.
    return p is not None and p[2] < 8


class Probe:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, 'rb') as f:
                text = f.read().decode('utf-8', 'replace')
        except OSError:
            return []
        return [line.split() for line in text.splitlines()]

    def last(self, prefix):
        found = None
        for words in self.lines():
            if words[:len(prefix)] == prefix:
                found = words[len(prefix):]
        return found

    def count(self, prefix):
        return sum(1 for words in self.lines() if words[:len(prefix)] == prefix)


def our_pauses(build, path, display, tmp, targets, keep):
    """[(play seconds of the chunk lit, lit pitches, pitches shown)] of our
    player paused near each target time."""
    player = os.path.join(build, 'app', 'Cavelo Player', 'cavelo-player')
    home = tempfile.mkdtemp(prefix='cavelo-home-', dir=tmp)
    config = os.path.join(home, '.config')
    prefs = os.path.join(config, 'Vantrel Preferences')
    os.makedirs(prefs)
    with open(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    with open(os.path.join(prefs, 'PlayerDgit.cfg'), 'w') as f:
        f.write('DebugCfgDigit\n\tSampleRate 44100\n\tcouleurMainDroite 0\n\tcouleurMainGauche 0\nFinCfgDigit\n')
    audio, stderr = os.path.join(home, 'audio.raw'), os.path.join(home, 'stderr.txt')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=audio,
               HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
               CAVELO_STARTUP_PROBE='1', CAVELO_TEST_STDERR=stderr)
    env.pop('CAVELO_APP_DIR', None)
    probe = Probe(stderr)
    with open(stderr, 'wb') as err:
        proc = subprocess.Popen([player, path], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)
    results = []
    try:
        window, deadline = '', time.time() + 30
        while not window and time.time() < deadline and proc.poll() is None:
            found = [w for w in xdo(env, 'search', '--onlyvisible', '--pid', proc.pid, '--name',
                                    '^Cavelo Player$').split()
                     if xdo(env, 'getwindowname', w).strip() == 'Cavelo Player']
            window = found[-1] if found else ''
            time.sleep(0.2)
        if not window:
            raise SystemExit('our player showed no window')
        time.sleep(1.5)
        xdo(env, 'windowfocus', '--sync', window)
        time.sleep(0.3)

        def shown():
            states = [w[2] for w in probe.lines() if len(w) >= 3 and w[:2] == ['startup:', 'keyboard']
                      and w[2] in ('shown', 'hidden')]
            return states[-1:] == ['shown'] and probe.last(['startup:', 'keyboard', 'keys', 'at']) is not None
        deadline = time.time() + 25
        while not shown() and time.time() < deadline:
            slot = probe.last(['startup:', 'control', 'slot', '31', 'at'])
            if slot and len(slot) >= 4:
                r = [int(v) for v in slot[:4]]
                xdo(env, 'mousemove', '--sync', (r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
                time.sleep(0.15)
                xdo(env, 'click', 1)
                wait = time.time() + 5
                while time.time() < wait and not shown():
                    time.sleep(0.1)
            else:
                time.sleep(0.3)
        if not shown():
            raise SystemExit('our keyboard panel did not open')
        xdo(env, 'mousemove', 2, 2)
        # Each time from the start: Space plays, Space pauses, Return stops.
        # The paused chunk counts from the start, as the trace's chunks do.
        pause = ['startup:', 'keyboard', 'paused', 'at', 'chunk']
        for n, target in enumerate(targets):
            xdo(env, 'key', '--window', window, 'space')
            time.sleep(target)
            before = probe.count(pause)
            xdo(env, 'key', '--window', window, 'space')
            deadline = time.time() + 8
            while probe.count(pause) == before and time.time() < deadline:
                time.sleep(0.05)
            if probe.count(pause) == before:
                print('no pause line near %.2f s: left out' % target)
                xdo(env, 'key', '--window', window, 'Return')
                time.sleep(0.5)
                continue
            time.sleep(0.3)
            words = probe.last(pause)
            keys = probe.last(['startup:', 'keyboard', 'keys', 'at'])
            im, _, _ = screenshot(env, os.path.join(keep or tmp, 'ours-%03d.ppm' % n), fast=False)
            if im and keys and len(keys) >= 12:
                rect = tuple(int(v) for v in keys[:4])
                first, octaves, count, labels = int(keys[5]), int(keys[7]), int(keys[9]), int(keys[11])
                points = our_key_points(rect, octaves, count, labels)
                lit = {first * 12 + k for k, (x, y) in enumerate(points) if our_lit(im.px(x, y))}
                if not results or results[-1][0] != int(words[0]) * CHUNK:  # a pause named twice counts once
                    results.append((int(words[0]) * CHUNK, lit, set(range(first * 12, first * 12 + count))))
            xdo(env, 'key', '--window', window, 'Return')
            time.sleep(0.5)
    finally:
        stop(proc)
    return results


def trace_all_notes(tracer, path):
    """[(start s, end s, pitch)] of every note our player plays, drums
    included, on the file's clock (the trace's chunks less its latency)."""
    out = subprocess.run([tracer, path], capture_output=True, text=True, timeout=600).stdout
    latency, starts, notes = 0.0, {}, []
    for line in out.splitlines():
        w = line.split()
        if line.startswith('# latency') and len(w) >= 3:
            latency = float(w[2]) / 1000
        elif len(w) == 5 and not line.startswith('#') and w[2] in ('on', 'off'):
            key, t = (int(w[1]), int(w[3])), int(w[0]) * CHUNK
            if w[2] == 'on':
                starts.setdefault(key, []).append(t)
            elif starts.get(key):
                notes.append((starts[key].pop(0), t, key[1]))
    return latency, [(a - latency, b - latency, p) for a, b, p in notes]


def trace_follow(build, path, times_ms):
    tracer = os.path.join(build, 'app', 'Cavelo Player', 'cavelo-trace')
    out = subprocess.run([tracer, path, '--follow', ','.join(str(t) for t in times_ms)], capture_output=True,
                         text=True, timeout=300).stdout
    follow = {}
    for line in out.splitlines():
        w = line.split()
        if len(w) >= 11 and w[0] == 'time' and w[9] == 'measure':
            follow[int(w[1])] = (int(w[3]), int(w[5]), int(w[10]))
    return follow


def sounding_notes(notes, t):
    return [n[:3] for n in notes if n[0] <= t < n[1]]


def near(notes, t, tolerance=TOLERANCE):
    return any(abs(s - t) < tolerance or abs(e - t) < tolerance for s, e, _ in notes)


def names(pitches):
    letters = ('C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B')
    return ' '.join('%s%d' % (letters[p % 12], p // 12 - 1) for p in sorted(pitches)) or '-'


# ---- The comparisons ----

def write_chords(path):
    """Sixteen plain triads around middle C, a second each at 120 a minute,
    one after another with nothing tied or overlapping: a file on which
    MuseScore's keyboard lights what it plays."""
    def var(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, (n & 0x7F) | 0x80)
            n >>= 7
        return bytes(out)

    def track(events):
        body = b''.join(events) + b'\x00\xff\x2f\x00'
        return b'MTrk' + struct.pack('>I', len(body)) + body
    roots = (60, 62, 64, 65, 67, 69, 71, 72) * 2
    scale = (60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79)
    events = [b'\x00\xc0\x00']
    for root in roots:
        i = scale.index(root)
        chord = (scale[i], scale[i + 2], scale[i + 4])
        events += [b'\x00' + bytes([0x90, p, 100]) for p in chord]
        events += [(var(960) if k == 0 else b'\x00') + bytes([0x80, p, 0]) for k, p in enumerate(chord)]
    conductor = track([b'\x00\xff\x51\x03' + (500000).to_bytes(3, 'big'), b'\x00\xff\x58\x04\x04\x02\x18\x08'])
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 1, 2, 480) + conductor + track(events))


def compare_keys(args, midi, display, runtime, tmp, digits):
    midi = os.path.abspath(midi)
    tracer = os.path.join(args.build, 'app', 'Cavelo Player', 'cavelo-trace')
    timing, file_notes = midi_timing(midi)
    latency, played = trace_all_notes(tracer, midi)
    targets = [0.9 + 0.8 * k for k in range(int((args.seconds - 0.9) / 0.8) + 1)]
    ours = [(t - latency, lit, shown) for t, lit, shown in our_pauses(args.build, midi, display, tmp, targets,
                                                                         args.keep)]
    shots, _ = musescore_play(midi, display, runtime, tmp, args.seconds + 1.0, True, digits, timing, args.keep)
    print('keys: %s; our player paused %d times (its panel shows %s to %s, compared there); MuseScore %d shots '
          'with a position read (its panel A0 to C8)'
          % (os.path.basename(midi), len(ours), names([min(ours[0][2])]) if ours else '-',
             names([max(ours[0][2])]) if ours else '-', len(shots)))
    pitched = [n[:3] for n in file_notes if n[3] != 9]
    drums = [n[:3] for n in file_notes if n[3] == 9]
    # What MuseScore itself plays of the same import: its MIDI export.
    exported = os.path.join(tmp, 'exported.mid')
    run(['mscore3', '-o', exported, midi], dict(os.environ, HOME=tmp, XDG_RUNTIME_DIR=runtime,
                                               QT_QPA_PLATFORM='offscreen'), 300)
    try:
        _, own = midi_timing(exported)
        own_pitched, own_drums = [n[:3] for n in own if n[3] != 9], [n[:3] for n in own if n[3] == 9]
        hits, n = keys_lag_agreement(shots, own_pitched, own_drums, 0.0)
        print('MuseScore\'s keys against its own MIDI export of the same import (drum-covered keys left out), at '
              'its status bar\'s time: %d of %d shots clear of its note events' % (hits, n))
        own_lag, own_agree = keys_lag(shots, own_pitched, own_drums)
        print('... moved by the best-fitting lag, %.2f s: %d of %d' % ((own_lag,) + own_agree[:2]))
    except (OSError, ValueError) as e:
        print('MuseScore\'s export did not read: %s' % e)
    lag, agree = keys_lag(shots, pitched, drums)
    for shift in (0.0, lag):
        print('MuseScore\'s shots placed at their status bar\'s time%s' % (
            '' if not shift else ' less %.2f s, the lag of its keys behind its status bar that best fits the '
            'file\'s pitched notes (%d of %d shots then, %d of %d at no lag)' % ((shift,) + agree)))
        result = report_keys(ours, shots, file_notes, pitched, drums, played, shift)
        print()
    return result


def keys_lag_agreement(shots, pitched, drums, lag):
    """(shots whose lit keys are the pitched notes sounding, shots counted):
    the keys a drum note covers left out, shots whose stretch, moved back by
    lag, has a pitched note starting or ending left out."""
    hits = n = 0
    for s in shots:
        u0, u1 = s['window'][0] - lag, s['window'][1] - lag
        if any(u0 - TOLERANCE < e < u1 + TOLERANCE for note in pitched for e in note[:2]):
            continue
        drummed = {p for _, _, p in drums_in(drums, u0, u1)}
        want = {p for _, _, p in sounding_notes(pitched, (u0 + u1) / 2)} - drummed
        n += 1
        hits += (s['lit'] - drummed) == want
    return hits, n


def keys_lag(shots, pitched, drums):
    """The lag (0 to 1 s) that best fits MuseScore's lit keys, drum-covered
    keys left out, to these pitched notes, with (agreeing, counted) at that
    lag and at none."""
    def agreement(lag):
        return keys_lag_agreement(shots, pitched, drums, lag)
    best, fits = 0.0, agreement(0.0)
    none = fits
    # A lag that leaves few shots to judge by is not taken.
    enough = max(5, none[1] // 2)
    for k in range(1, 51):
        h = agreement(k * 0.02)
        if h[1] >= enough and h[0] / h[1] > fits[0] / max(1, fits[1]):
            best, fits = k * 0.02, h
    return best, fits + none


def drums_in(drums, t0, t1):
    return [n for n in drums if n[0] < t1 + TOLERANCE and n[1] > t0 - TOLERANCE]


def report_keys(ours, shots, file_notes, pitched, drums, played, lag):
    print('time ours (MuseScore shot from-to) s | lit by ours | lit by MuseScore | the file sounds | same keys '
          '| same keys but the drums\'')
    counted = same = 0
    pitched_counted = pitched_same = 0
    alone = {'ours': [0, 0], 'MuseScore': [0, 0]}  # [as the player plays or the file has, times counted]
    for t, lit, shown in sorted(ours):
        both = shown & set(range(21, 109))
        a, at_t = lit & both, {p for _, _, p in sounding_notes(file_notes, t)} & both
        if not near(played, t, 1.5 * CHUNK):
            alone['ours'][0] += a == {p for _, _, p in sounding_notes(played, t)} & both
            alone['ours'][1] += 1
        covering = [s for s in shots if s['window'][0] - lag <= t < s['window'][1] - lag]
        if not covering:
            print('%5.2f (no MuseScore shot) | %s | - | %s | - | -' % (t, names(a), names(at_t)))
            continue
        s = min(covering, key=lambda s: s['window'][1] - s['window'][0])
        u0, u1 = s['window'][0] - lag, s['window'][1] - lag
        b = s['lit'] & both

        def clear(notes):
            return not any(u0 - TOLERANCE < e < u1 + TOLERANCE or abs(e - t) < TOLERANCE
                           for n in notes if n[2] in both for e in n[:2])

        def verdict(x, y):
            return 'same' if x == y else 'DIFFERENT (ours only %s, MuseScore only %s)' % (names(x - y), names(y - x))
        whole = 'a note starts or ends: not counted'
        if clear(file_notes):
            counted += 1
            same += a == b
            whole = verdict(a, b)
        # Keys a drum note covers near either time are left out of both.
        drummed = {p for p in both if any(n[2] == p and n[0] < max(t, u1) + TOLERANCE and n[1] > min(t, u0) - TOLERANCE
                                          for n in drums)}
        apart = 'a note starts or ends: not counted'
        if clear(pitched):
            pitched_counted += 1
            pitched_same += a - drummed == b - drummed
            apart = verdict(a - drummed, b - drummed)
        print('%5.2f (%5.2f-%5.2f) | %s | %s | %s | %s | %s' % (t, u0, u1, names(a), names(b), names(at_t), whole,
                                                               apart))
    for s in shots:
        u0, u1 = s['window'][0] - lag, s['window'][1] - lag
        if not any(u0 - TOLERANCE < e < u1 + TOLERANCE for n in file_notes for e in n[:2]):
            alone['MuseScore'][0] += s['lit'] == {p for _, _, p in sounding_notes(file_notes, (u0 + u1) / 2)}
            alone['MuseScore'][1] += 1
    print('the same keys lit at %d of %d play times; the same but the keys of drum notes at %d of %d (%d listed)'
          % (same, counted, pitched_same, pitched_counted, len(ours)))
    print('ours lit what it plays (its trace; a chunk and a half about a note event left out) at %d of %d '
          'times; MuseScore lit what the file has at %d of %d shots clear of the file\'s note events'
          % tuple(alone['ours'] + alone['MuseScore']))
    return same, counted


def compare_cursor(args, display, runtime, tmp, digits):
    score = os.path.abspath(args.score)
    timing = musicxml_timing(score)
    shots, _ = musescore_play(score, display, runtime, tmp, args.score_seconds, False, digits, timing, args.keep)
    # Shots taken in the same stretch between two chords say the same: one line each.
    stretches = []
    for s in shots:
        if stretches and stretches[-1][0]['window'] == s['window']:
            stretches[-1][1] += 1
        else:
            stretches.append([s, 1])
    middles = [int(round((s['window'][0] + s['window'][1]) * 500)) for s, _ in stretches]
    follow = trace_follow(args.build, score, middles)
    print('cursor: %s; MuseScore %d shots with a position read, in %d stretches between chords'
          % (os.path.basename(score), len(shots), len(stretches)))
    print('time s (MuseScore shots from-to) | MuseScore measure (beat:tick) | our measure, page, cursor x | same')
    bars = [timing.seconds(start) for start in timing.starts[1:]]
    counted = same = 0
    for (s, n), ms in zip(stretches, middles):
        m, b, k = s['position']
        u0, u1 = s['window']
        ours = follow.get(ms)
        near_bar = any(u0 - BARLINE < bar < u1 + BARLINE for bar in bars)
        if ours is None:
            verdict = 'no follow line'
        elif near_bar:
            verdict = 'a barline in the stretch: not counted'
        else:
            counted += 1
            same += ours[2] == m
            verdict = 'same' if ours[2] == m else 'DIFFERENT'
        print('%6.2f (%d shots %.2f-%.2f) | %d (%d:%03d) | %s | %s'
              % (ms / 1000, n, u0, u1, m, b, k, '%d, page %d, x %d' % (ours[2], ours[0], ours[1]) if ours else '-',
                 verdict))
    print('the cursor on the same measure at %d of %d play times (stretches clear of a barline)' % (same, counted))
    return same, counted


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build')
    parser.add_argument('--midi', default=os.path.join(ROOT, 'tests', 'player', 'fixtures', 'midi_files',
                                                       'music005.mid'))
    parser.add_argument('--score', default=os.path.join(ROOT, '..', 'shared', 'testdata', 'music21', 'musicxml',
                                                        'demos_layoutTest.xml'))
    parser.add_argument('--seconds', type=float, default=12.0, help='play times of the keys, 0.9 s to this')
    parser.add_argument('--score-seconds', type=float, default=50.0, help='how long MuseScore plays the score')
    parser.add_argument('--keep', help='a folder that keeps the screenshots')
    parser.add_argument('--only', choices=('keys', 'cursor'), help='make only this comparison')
    parser.add_argument('--no-control', action='store_true', help='leave out the keys of the control file')
    args = parser.parse_args()
    for tool in ('mscore3', 'pulseaudio', 'pactl', 'Xvfb', 'xdotool', 'xwd', 'import', 'convert'):
        if not shutil.which(tool):
            raise SystemExit('needs %s' % tool)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    digits = digit_shapes()
    xvfb, display = start_display(170, '%dx%d' % SCREEN)
    if not display:
        raise SystemExit('no X display could be started')
    pulse = None
    try:
        with tempfile.TemporaryDirectory(prefix='cavelo-mscore-panels-') as tmp:
            runtime = os.path.join(tmp, 'run')
            os.makedirs(runtime, mode=0o700)
            pulse = start_pulseaudio(runtime)
            if not pulse:
                raise SystemExit('no PulseAudio null sink could be started: MuseScore would not play')
            if args.only != 'cursor':
                compare_keys(args, args.midi, display, runtime, tmp, digits)
                if not args.no_control:
                    control = os.path.join(tmp, 'chords.mid')
                    write_chords(control)
                    print('the same with a control file of plain chords:')
                    compare_keys(args, control, display, runtime, tmp, digits)
            if args.only != 'keys':
                compare_cursor(args, display, runtime, tmp, digits)
    finally:
        stop(pulse)
        stop(xvfb)


if __name__ == '__main__':
    sys.exit(main())
