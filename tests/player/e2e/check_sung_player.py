#!/usr/bin/env python3
"""The running player sings a karaoke entry, on the test X server
(CAVELO_TEST_DISPLAY) with SDL's disk audio driver: Space on the entry shows
"Chorivox computing voices: N% (Click to abort)" in the view's orange status
band (the voices' clock runs fast through CAVELO_VOICE_CLOCK_SPEED, so the
10-s speed probe passes at once), the band's look is compared with the
reviewed reference, and the captured audio sounds while only the voice can
(the bass has stopped) and is silent in the verse's long rest. Given a
MusicXML song, a second player opens it by argument and Space sings its own
notes at their written pitch, with its rest silent. Skips (77) without a test
display, xdotool or ImageMagick.

Given a MusicXML song with lyrics (--karxml), its karaoke pane lights in
shots during play the syllables cavelo-trace names.

Given a karaoke file with an accompaniment (--mixkar), the mix slider at its
right end takes the accompaniment 30 dB under its level at the left end,
and the left end the voice (with the file's own melody staff it sings)
30 dB under its level at the right end.

usage: check_sung_player.py PLAYER REFERENCE.png ACTUAL.png [SONG.musicxml] [--kar=FILE.kar --trace=TRACE]
       [--karxml=SONG.xml] [--mixkar=FILE.kar]
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from e2e_support import check, display, failures, finish, read, require, x, xdo  # noqa: E402
require('xdotool', 'import', 'convert', 'compare', 'xwininfo')
RATE = 44100
FRAME = 4  # S16 stereo
ORANGE = (0xFF, 0x99, 0x00)
PREFIX = 'startup: Chorivox computing voices: '

options = dict(a[2:].split('=', 1) for a in sys.argv[1:] if a.startswith('--') and '=' in a)
positional = [a for a in sys.argv[1:] if not a.startswith('--')]
player, reference, actual = positional[:3]


# ---- A karaoke file: a sung melody of 8 phrases, a bass under the first ----
def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) in time order."""
    body, now = b'', 0
    for tick, data in events:
        body += var(tick - now) + data
        now = tick
    body += b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(body)) + body


def text(kind, words):
    data = words.encode('latin-1')
    return bytes([0xFF, kind]) + var(len(data)) + data


PHRASE = [('Twin', 60), ('kle ', 60), ('twin', 67), ('kle ', 67), ('lit', 69), ('tle ', 69), ('star, ', 67)]
BEAT = 480  # 120 beats a minute: 500 ms
PHRASES = 8
PHRASE_BEATS = 12  # seven notes, the last of two beats, then a rest of three beats
REST = (8 * 500, 12 * 500)  # ms of the first phrase's rest


def write_karaoke(path):
    conductor = [(0, text(0x01, '@KMIDI KARAOKE FILE')), (0, text(0x01, '@TTwinkle')),
                 (0, b'\xff\x51\x03' + (500000).to_bytes(3, 'big')), (0, b'\xff\x58\x04\x04\x02\x18\x08')]
    melody, words = [(0, b'\xff\x03\x06Melody'), (0, b'\xc0\x00')], [(0, b'\xff\x03\x05Words')]
    for p in range(PHRASES):
        at = p * PHRASE_BEATS * BEAT
        for i, (syllable, pitch) in enumerate(PHRASE):
            length = 2 * BEAT if i == len(PHRASE) - 1 else BEAT
            melody += [(at, bytes([0x90, pitch, 100])), (at + length - 1, bytes([0x80, pitch, 64]))]
            words.append((at, text(0x01, syllable)))
            at += length
    bass = [(0, b'\xff\x03\x04Bass'), (0, b'\xc1\x20'), (0, b'\x91\x30\x5a'), (2 * BEAT - 1, b'\x81\x30\x40')]
    data = b'MThd' + struct.pack('>IHHH', 6, 1, 4, BEAT)
    data += track(conductor) + track(melody) + track(words) + track(bass)
    with open(path, 'wb') as f:
        f.write(data)


def window_of(proc):
    found = xdo('search', '--onlyvisible', '--pid', str(proc.pid), '--name', '^Cavelo Player$').split()
    found = [w for w in found if xdo('getwindowname', w).strip() == 'Cavelo Player']
    return found[-1] if found else ''


def activate(window):
    # The layer reads the command file when the program comes to the front.
    root = [line.split()[3] for line in subprocess.run(['xwininfo', '-root'], env=x, capture_output=True,
                                                        text=True).stdout.splitlines() if 'Window id' in line]
    if root:
        xdo('windowfocus', root[0])
        time.sleep(0.4)
    xdo('windowfocus', '--sync', window)
    time.sleep(0.3)


def window_image(window, path):
    subprocess.run(['import', '-window', window, '-depth', '8', path], env=x, capture_output=True, timeout=20)
    ppm = path + '.ppm'
    subprocess.run(['convert', path, ppm], capture_output=True, timeout=20)
    data = read(ppm)
    os.remove(ppm) if os.path.exists(ppm) else None
    parts = data.split(maxsplit=4)
    if len(parts) < 5 or parts[0] != b'P6':
        return None
    return int(parts[1]), int(parts[2]), parts[4]


def orange_band(image):
    """The bounding box (left, top, right, bottom) of the orange pixels."""
    w, h, rgb = image
    xs, ys = [], []
    for py in range(h):
        row = rgb[py * w * 3:(py + 1) * w * 3]
        for px in range(0, w, 2):
            if tuple(row[px * 3:px * 3 + 3]) == ORANGE:
                xs.append(px)
                ys.append(py)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def level_db(data, start_s, end_s):
    a, b = int(start_s * RATE) * FRAME, int(end_s * RATE) * FRAME
    frames = len(data[a:b]) // FRAME
    if frames == 0:
        return 0.0
    samples = struct.unpack('<%dh' % (frames * 2), data[a:a + frames * FRAME])
    return 10 * math.log10(sum(float(v) * v for v in samples) / len(samples) / 32768.0 ** 2 + 1e-30)


def loudest(data, start_s, end_s):
    a, b = int(start_s * RATE) * FRAME, int(end_s * RATE) * FRAME
    chunk = data[a:b]
    frames = len(chunk) // FRAME
    if frames == 0:
        return -1
    return max(abs(v) for v in struct.unpack('<%dh' % (frames * 2), chunk[:frames * FRAME]))


def pitch_hz(data, start_s, end_s, low_hz=70, high_hz=1100):
    """The strongest period of the mixed-down stretch, 70 Hz to 1.1 kHz
    unless told a narrower band."""
    a, b = int(start_s * RATE) * FRAME, int(end_s * RATE) * FRAME
    frames = len(data[a:b]) // FRAME
    if frames < 600:
        return 0.0
    pairs = struct.unpack('<%dh' % (frames * 2), data[a:a + frames * FRAME])
    mono = [pairs[i] + pairs[i + 1] for i in range(0, len(pairs), 2)]
    best, best_lag = 0.0, 0
    for lag in range(RATE // high_hz, RATE // low_hz + 1):
        c = sum(mono[i] * mono[i + lag] for i in range(0, frames - lag, 2))
        if c > best:
            best, best_lag = c, lag
    return RATE / best_lag if best_lag else 0.0


def launch(home, arguments=()):
    """Starts the player on a fresh HOME whose list starts empty (not a first
    start, so no sample list): returns the process, its window (or '') and the
    paths of its captured audio, its stderr and the launcher's command file."""
    config = os.path.join(home, '.config')
    audio_file = os.path.join(home, 'audio.raw')
    stderr_file = os.path.join(home, 'stderr.txt')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='disk',
               SDL_DISKAUDIOFILE=audio_file, HOME=home, XDG_CONFIG_HOME=config,
               XDG_DATA_HOME=os.path.join(home, '.local', 'share'), CAVELO_STARTUP_PROBE='1',
               CAVELO_VOICE_CLOCK_SPEED='600')
    env['LSAN_OPTIONS'] = 'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          '..', '..', '..', 'tools', 'player', 'lsan-suppressions.txt')
    env.pop('CAVELO_APP_DIR', None)
    prefs_folder = os.path.join(config, 'Vantrel Preferences')
    log = os.path.join(prefs_folder, 'CV-log.txt')
    commands = os.path.join(config, 'VantrelManager', 'VantrelManagerVtl.cmd')
    os.makedirs(prefs_folder, exist_ok=True)
    with open(os.path.join(prefs_folder, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    with open(stderr_file, 'wb') as err:
        proc = subprocess.Popen([player] + list(arguments), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
    window = ''
    deadline = time.time() + 30
    while time.time() < deadline and proc.poll() is None and (not window or b'Starting' not in read(log)):
        window = window or window_of(proc)
        time.sleep(0.1)
    time.sleep(1.0)
    return proc, window_of(proc) or window, audio_file, stderr_file, commands


def capture(audio_file, proc, seconds, limit_s):
    """The captured audio from its first sample, once it holds `seconds` (or
    at the limit): read while the song still plays, since the next entry's
    start reopens SDL's disk file and empties it."""
    deadline = time.time() + limit_s
    data = b''
    while time.time() < deadline and proc.poll() is None:
        data = read(audio_file)
        first = len(data) - len(data.lstrip(b'\x00'))
        if first < len(data) and len(data) - first >= seconds * RATE * FRAME:
            break
        time.sleep(0.25)
    first = len(data) - len(data.lstrip(b'\x00'))
    return data[first - first % FRAME:] if first < len(data) else b''


with tempfile.TemporaryDirectory(prefix='cavelo-sung-') as home:
    music = os.path.join(home, 'music')
    os.makedirs(music)
    song = os.path.join(music, 'twinkle.kar')
    write_karaoke(song)
    proc, window, audio_file, stderr_file, commands = launch(home)
    try:
        if not check('the window is shown', window != ''):
            raise SystemExit(1)
        os.makedirs(os.path.dirname(commands), exist_ok=True)
        with open(commands, 'w') as f:
            f.write('open %s\n' % song)
        activate(window)
        time.sleep(1.5)
        check('the song is in the list (the command file was read)', not os.path.exists(commands))

        # ---- Space: the voices are computed, the percentage shows ----
        xdo('key', '--window', window, 'space')
        shot = None
        deadline = time.time() + 20
        while time.time() < deadline and proc.poll() is None:
            lines = [line for line in read(stderr_file).decode('utf-8', 'replace').splitlines()
                     if line.startswith(PREFIX)]
            if lines:
                image = window_image(window, actual)
                band = orange_band(image) if image else None
                if band:
                    shot = image, band
                    break
            time.sleep(0.05)
        texts = [line[len('startup: '):].rsplit(' ', 2)[0] for line in read(stderr_file).decode(
            'utf-8', 'replace').splitlines() if line.startswith(PREFIX)]
        print('progress texts: %s ... %s (%d)' % (texts[:2], texts[-1:], len(texts)))
        check('"Chorivox computing voices: N% (Click to abort)" is shown',
              any(t.endswith('% (Click to abort)') for t in texts))
        if check('the orange status band is on the window while the voices are computed', shot is not None):
            image, (left, top, right, bottom) = shot
            print('status band at %d %d %d %d' % (left, top, right, bottom))
            # The band's start, up to the number: the same text whatever the percentage.
            crop = '%s.band.png' % actual
            subprocess.run(['convert', actual, '-crop', '%dx%d+%d+%d' % (150, bottom - top, left, top), '+repage',
                            crop], capture_output=True, timeout=20)
            diff = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '10%', reference, crop, 'null:'],
                                  capture_output=True, text=True, timeout=20)
            print('pixels differing from the reference: %s' % diff.stderr.strip())
            check('the band reads as the reviewed reference (%s against %s)' % (crop, reference),
                  diff.returncode == 0 or diff.stderr.strip().split(' ')[0].isdigit() and
                  float(diff.stderr.split()[0]) <= 40)

        # ---- The voice in the captured audio ----
        # The first phrase and its rest: 7 s after the first sample.
        data = capture(audio_file, proc, 7, 40)
        if check('the captured audio sounds', data != b''):
            # The bass stops at 1 s: from 1.3 s only the voice can sound.
            voiced = loudest(data, 1.3, 3.8)
            rest = level_db(data, REST[0] / 1000 + 0.4, REST[1] / 1000 - 0.4)
            print('loudest sample where the voice sings alone %d; the rest at %.1f dBFS' % (voiced, rest))
            check('the voice is heard where only the voice sings', voiced > 1000)
            check('the rest is below -60 dBFS', rest < -60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

# ---- A MusicXML song opened by argument: its own notes sung at their octave ----
# The song's part has no other sound (a sung staff's instrument is muted), so
# what the capture holds is the voice: G4 B4 D5 G5, a bar's rest, E5 C5.
SONG_NOTES = [(0.0, 0.5, 392.0), (0.5, 1.0, 493.9), (1.0, 1.5, 587.3), (1.5, 2.0, 784.0),
              (4.0, 5.0, 659.3), (5.0, 6.0, 523.3)]
SONG_REST = (2.6, 3.8)
if len(positional) > 3:
    with tempfile.TemporaryDirectory(prefix='cavelo-sung-xml-') as home:
        song = os.path.join(home, 'treble_song.musicxml')
        shutil.copy(positional[3], song)
        proc, window, audio_file, stderr_file, commands = launch(home, [song])
        try:
            if check('the MusicXML song\'s window is shown', window != ''):
                activate(window)
                xdo('key', '--window', window, 'space')
                data = capture(audio_file, proc, 6.2, 25)
                if check('the MusicXML song\'s captured audio sounds', data != b''):
                    errors = []
                    for start, end, written in SONG_NOTES:
                        # The note's middle, clear of the consonants at its edges.
                        middle = (start + end) / 2
                        heard = pitch_hz(data, middle - 0.1, middle + 0.1)
                        errors.append(1200 * math.log2(heard / written) if heard else 9999)
                    print('sung notes against the written ones (cents): %s' %
                          ' '.join('%.0f' % e for e in errors))
                    check('every note of the MusicXML song is sung at its written pitch (within 60 cents)',
                          all(abs(e) < 60 for e in errors))
                    rest = level_db(data, *SONG_REST)
                    print('the song\'s rest at %.1f dBFS' % rest)
                    check('the MusicXML song\'s rest is below -60 dBFS', rest < -60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

# ---- The karaoke pane on a real karaoke file: the lit syllable against
# cavelo-trace's at the same play times, then a dragged word as the range ----
GREEN = re.compile(b'\x00\xff\x00')
PANE_BLUE = re.compile(b'\x00\x00\x60')


def shot_of(window):
    """The window's pixels straight from import (one process: quick enough
    to take several a second)."""
    try:
        out = subprocess.run(['import', '-window', window, '-depth', '8', 'ppm:-'], env=x,
                             capture_output=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return None
    # The header alone, by pattern: pixel bytes may look like whitespace.
    m = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', out)
    if not m:
        return None
    w, h = int(m.group(1)), int(m.group(2))
    rgb = out[m.end():]
    return (w, h, rgb) if w > 0 and len(rgb) >= w * h * 3 else None


def box_of(image, pattern):
    """The bounding box (left, top, right, bottom) of the pixels of one colour."""
    w, h, rgb = image
    xs, ys = [], []
    for m in pattern.finditer(rgb):
        if m.start() % 3 == 0:
            px = m.start() // 3
            xs.append(px % w)
            ys.append(px // w)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def karaoke_trace(path, times):
    """{time: (span start, span end, syllable)} as cavelo-trace --karaoke prints them."""
    out = subprocess.run([options['trace'], '--karaoke', ','.join(str(t) for t in times), path],
                         capture_output=True, text=True, timeout=30).stdout
    spans = {}
    for line in out.splitlines():
        m = re.match(r'time (\d+) span (-?\d+) (-?\d+) "([^"]*)"', line)
        if m:
            spans[int(m.group(1))] = (int(m.group(2)), int(m.group(3)), m.group(4))
    return spans


def repeat_period(envelope, step_s):
    """The lag (s) from 0.25 s at which the level envelope best matches
    itself (Pearson, over at least 0.3 s): how often a looped stretch comes
    round."""
    floor = [max(v, -80.0) for v in envelope]
    best, best_lag = -2.0, 0
    for lag in range(int(0.25 / step_s), len(floor) - int(0.3 / step_s)):
        a, b = floor[:-lag], floor[lag:]
        ma, mb = sum(a) / len(a), sum(b) / len(b)
        cov = sum((p - ma) * (q - mb) for p, q in zip(a, b))
        va, vb = sum((p - ma) ** 2 for p in a), sum((q - mb) ** 2 for q in b)
        r = cov / math.sqrt(va * vb) if va > 0 and vb > 0 else -1.0
        if r > best:
            best, best_lag = r, lag
    return best_lag * step_s


def grow_past(audio_file, offset):
    """The capture's sound from its first sample after `offset` bytes."""
    data = read(audio_file)
    data = data[offset:] if len(data) >= offset else data
    first = len(data) - len(data.lstrip(b'\x00'))
    return data[first - first % FRAME:] if first < len(data) else b''


def judge_karaoke_shots(song, proc, window, audio_file, play_s, what):
    """K shows the pane, Space plays: shots while the first `play_s` seconds
    play, each stamped with the capture's length before and after it (the
    disk driver writes as the song is mixed, so the sound since its first
    sample is the play time), judged against cavelo-trace --karaoke. Answers
    {span: [green boxes]} of the syllables lit, or None without sound."""
    activate(window)
    xdo('key', '--window', window, 'k')
    time.sleep(0.3)
    image = shot_of(window)
    pane = box_of(image, PANE_BLUE) if image else None
    check('K shows %s\'s karaoke pane (its mix slider pane is drawn)' % what, pane is not None)
    check('nothing of %s is lit before playback' % what, image is not None and box_of(image, GREEN) is None)
    offset = len(read(audio_file))
    xdo('key', '--window', window, 'space')
    shots = []
    deadline = time.time() + 20
    while time.time() < deadline and proc.poll() is None:
        before = os.path.getsize(audio_file) if os.path.exists(audio_file) else 0
        image = shot_of(window)
        after = os.path.getsize(audio_file) if os.path.exists(audio_file) else 0
        shots.append((before, after, box_of(image, GREEN) if image else None))
        if shots[-1][2] and len(grow_past(audio_file, offset)) > play_s * RATE * FRAME:
            break
    data = read(audio_file)
    first = offset + len(data[offset:]) - len(data[offset:].lstrip(b'\x00'))
    if not check('%s sounds' % what, first < len(data)):
        return None
    # Judged only where cavelo-trace names one span over the shot's whole
    # play time, a chunk after it, and the bar has had 150 ms to slide
    # toward it.
    ms = lambda size: int((size - first) * 1000 / (RATE * FRAME))
    judged = [(ms(before) - 200, ms(after) + 50, box) for before, after, box in shots if before > first]
    times = sorted({max(0, t) for a, b, _ in judged for t in (a, b)})
    spans = karaoke_trace(song, times)
    firm = [(spans[a], box) for a, b, box in judged
            if a >= 0 and a in spans and b in spans and spans[a][:2] == spans[b][:2]]
    print('%s karaoke shots: %d taken, %d judged' % (what, len(shots), len(firm)))
    seen = {}
    for span, box in firm:
        seen.setdefault((span, box), 0)
        seen[(span, box)] += 1
    for (span, box), n in sorted(seen.items(), key=lambda kv: kv[0][0]):
        print('  trace %s -> green %s (%d shots)' % (span, box, n))
    lit = [(span, box) for span, box in firm if span[0] >= 0 and span[1] > span[0]]
    check('%s: the highlight is shown whenever cavelo-trace names a syllable' % what,
          lit != [] and all(box is not None for _, box in lit))
    check('%s: at least five shots were judged on a lit syllable (%d)' % (what, len(lit)), len(lit) >= 5)
    # Where each syllable's bar comes to rest: its last shot.
    by_span = {}
    for span, box in lit:
        if box:
            by_span.setdefault(span[:2], []).append(box)
    settled = sorted((span, boxes[-1]) for span, boxes in by_span.items())
    check('%s: at least four syllables were judged (%d)' % (what, len(settled)), len(settled) >= 4)
    # The bar slides toward its syllable: never past its left or right.
    check('%s: every shot\'s bar lies on its way to cavelo-trace\'s syllable' % what,
          all(b[0] <= boxes[-1][0] and b[2] <= boxes[-1][2] and b[2] > boxes[-1][0]
              for boxes in by_span.values() for b in boxes))
    # One line: later syllables lie to the right, none overlapping.
    ordered = all(b[1][0] >= a[1][2] and b[1][1] == a[1][1] for a, b in zip(settled, settled[1:]))
    check('%s: the lit syllables follow the text left to right on its line' % what, ordered)
    return by_span


if options.get('kar') and options.get('trace'):
    began = time.time()
    with tempfile.TemporaryDirectory(prefix='cavelo-karaoke-') as home:
        song = os.path.join(home, 'twinkle.kar')
        shutil.copy(options['kar'], song)
        proc, window, audio_file, stderr_file, commands = launch(home, [song])
        try:
            if not check('the karaoke file\'s window is shown', window != ''):
                raise SystemExit(1)
            by_span = judge_karaoke_shots(song, proc, window, audio_file, 2.45, 'the karaoke file')
            if by_span is not None:
                # ---- A word dragged across: the next playback turns round
                # the word's range; a click clears it ----
                # The first line's third syllable, "twin" on G4: a range whose
                # note differs from the notes the song plays on with.
                word = [(span, boxes[-1]) for span, boxes in by_span.items() if span == (10, 14)]
                xdo('key', '--window', window, 'Return')
                time.sleep(0.3)
                if check('the syllable "twin" was lit to drag across', word != []):
                    (w_start, w_end), box = word[0]
                    steps = list(range(0, 4000, 10))
                    trace = karaoke_trace(song, steps)
                    lit_ms = [t for t in steps if t in trace and trace[t][:2] == (w_start, w_end)]
                    expected = (lit_ms[-1] + 10 - lit_ms[0]) / 1000.0 if lit_ms else 0.0
                    written = 392.0
                    middle = (box[1] + box[3]) // 2
                    xdo('mousemove', '--window', window, str(box[0] + 1), str(middle))
                    xdo('mousedown', '1')
                    for px in range(box[0] + 1, box[2] - 1, 4):
                        xdo('mousemove', '--window', window, str(px), str(middle))
                    xdo('mousemove', '--window', window, str(box[2] - 1), str(middle))
                    xdo('mouseup', '1')
                    offset = len(read(audio_file))
                    xdo('key', '--window', window, 'space')
                    deadline = time.time() + 10
                    data = b''
                    while time.time() < deadline and proc.poll() is None:
                        data = grow_past(audio_file, offset)
                        if len(data) >= (2 * expected + 0.2) * RATE * FRAME:
                            break
                        time.sleep(0.05)
                    step = 0.005
                    envelope = [level_db(data, i * step, (i + 1) * step) for i in range(int(len(data) / FRAME / RATE / step))]
                    period = repeat_period(envelope, step)
                    heard = pitch_hz(data, 0.15, 0.3, 200, 600)
                    print('word %d..%d lit for %.3f s; after the drag the sound comes round every %.3f s, '
                          'at %.1f Hz (written %.1f)' % (w_start, w_end, expected, period, heard, written))
                    check('the dragged range comes round again and again, each pass as long as the range '
                          '(%.3f s) within one chunk' % expected, abs(period - expected) <= 1024.0 / RATE)
                    check('the dragged range plays its own note',
                          heard > 0 and abs(1200 * math.log2(heard / written)) < 60)
                    # A click with no drag clears the range, which stops playback.
                    xdo('click', '1')
                    time.sleep(0.25)
                    offset = len(read(audio_file))
                    time.sleep(0.3)
                    after = read(audio_file)[offset:]
                    quiet = level_db(after, 0, len(after) / FRAME / RATE) if after else -100.0
                    print('after the click: %.1f dBFS over %.2f s' % (quiet, len(after) / FRAME / RATE))
                    check('a click without selection clears the range and stops playback', quiet < -60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    print('the karaoke pane\'s checks took %.1f s' % (time.time() - began))


# ---- The karaoke pane on a MusicXML song: its lit syllable in shots
# during play is the one cavelo-trace names ----
if options.get('karxml') and options.get('trace'):
    began = time.time()
    with tempfile.TemporaryDirectory(prefix='cavelo-karaoke-xml-') as home:
        song = os.path.join(home, os.path.basename(options['karxml']))
        shutil.copy(options['karxml'], song)
        proc, window, audio_file, stderr_file, commands = launch(home, [song])
        try:
            if check('the MusicXML song\'s window is shown', window != ''):
                judge_karaoke_shots(song, proc, window, audio_file, 4.2, 'the MusicXML song')
                xdo('key', '--window', window, 'Return')
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    print('the MusicXML song\'s karaoke checks took %.1f s' % (time.time() - began))


# ---- The mix slider on a karaoke file with an accompaniment ----
# The tune's first three beats: the sung staff on C5 (sung, and played by the
# file's own melody staff), the bass on E2 (no partial of either near the
# other's fundamental).
TRACK_BLUE = re.compile(b'\x00\x80\xd0')
THUMB_FILL = re.compile(b'\x00\x90\x90')
VOICE_HZ, BASS_HZ = 523.25, 82.41


def tone_db(data, start_s, end_s, hz):
    """The level (dB) of one frequency over the mixed-down stretch
    (Goertzel under a Hann window)."""
    a, b = int(start_s * RATE) * FRAME, int(end_s * RATE) * FRAME
    frames = len(data[a:b]) // FRAME
    if frames < 1000:
        return -200.0
    pairs = struct.unpack('<%dh' % (frames * 2), data[a:a + frames * FRAME])
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for i in range(frames):
        w = 0.5 - 0.5 * math.cos(2 * math.pi * i / (frames - 1))
        s0 = w * (pairs[2 * i] + pairs[2 * i + 1]) + k * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 10 * math.log10(power / frames ** 2 + 1e-30)


if options.get('mixkar'):
    began = time.time()
    with tempfile.TemporaryDirectory(prefix='cavelo-mix-') as home:
        song = os.path.join(home, 'rowboat.kar')
        shutil.copy(options['mixkar'], song)
        proc, window, audio_file, stderr_file, commands = launch(home, [song])
        try:
            if not check('the accompanied karaoke file\'s window is shown', window != ''):
                raise SystemExit(1)
            activate(window)
            xdo('key', '--window', window, 'k')
            time.sleep(0.4)
            image = shot_of(window)
            track = box_of(image, TRACK_BLUE) if image else None
            if check('K shows the mix slider\'s track', track is not None):
                middle = (track[1] + track[3]) // 2
                heard, played = {}, {}
                # The slider clicked at each end in turn.
                for name, at in (('0', track[0] + 1), ('2047', track[2] - 2)):
                    # Clicked until the thumb is drawn at that end (bounded).
                    for attempt in range(3):
                        xdo('mousemove', '--window', window, str(at), str(middle))
                        xdo('click', '1')
                        time.sleep(0.4)
                        image = shot_of(window)
                        thumb = box_of(image, THUMB_FILL) if image else None
                        if thumb and abs((thumb[0] if name == '0' else thumb[2]) - at) <= 6:
                            break
                    else:
                        check('the mix thumb moved to the %s end, drawn at %s' % (name, thumb), False)
                    # The last playback's tail written out before this one is timed.
                    deadline, size = time.time() + 3, -1
                    while time.time() < deadline:
                        data = read(audio_file)
                        if not data[-int(0.2 * RATE) * FRAME:].strip(b'\x00') or len(data) == size:
                            break
                        size = len(data)
                        time.sleep(0.3)
                    offset = len(read(audio_file))
                    xdo('key', '--window', window, 'space')
                    # Until 1.5 s of sound, or 3 s of capture with none at all
                    # (both parts silent): the disk driver writes as it plays.
                    deadline = time.time() + 15
                    data, grown = b'', 0
                    while time.time() < deadline and proc.poll() is None:
                        data = grow_past(audio_file, offset)
                        grown = max(0, len(read(audio_file)) - offset)
                        if len(data) >= 1.5 * RATE * FRAME or (not data and grown >= 3 * RATE * FRAME):
                            break
                        time.sleep(0.05)
                    xdo('key', '--window', window, 'Return')
                    time.sleep(0.3)
                    silent = not data and grown >= 3 * RATE * FRAME
                    heard[name] = ((-200.0, -200.0) if silent else
                                   (tone_db(data, 0.15, 1.35, VOICE_HZ), tone_db(data, 0.15, 1.35, BASS_HZ)))
                    played[name] = silent or len(data) >= 1.5 * RATE * FRAME
                    print('mix %s: voice (C5) %.1f dB, accompaniment (E2) %.1f dB' % ((name,) + heard[name]))
                # The accompaniment plays at its own level at 0 and is gone at
                # 2047 (the render tool plays each part alone at its level);
                # the voice, with the file's own staff of the tune it sings,
                # the other way round.
                bass, voice = heard['0'][1], heard['2047'][0]
                print('the voice at 0 %.1f dB, at 2047 %.1f dB' % (heard['0'][0], voice))
                check('both passes were captured (%s)' % played, all(played.values()))
                check('the accompaniment is heard at 0 (%.1f dB)' % bass, bass > -100)
                check('the mix at 2047 takes the accompaniment 30 dB under its level at 0 (%.1f dB)'
                      % (bass - heard['2047'][1]), played['2047'] and bass - heard['2047'][1] >= 30)
                check('the voice is heard at 2047 (%.1f dB)' % voice, voice > -100)
                check('the mix at 0 takes the voice 30 dB under its level at 2047 (%.1f dB)'
                      % (voice - heard['0'][0]), played['0'] and voice - heard['0'][0] >= 30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    print('the mix slider\'s checks took %.1f s' % (time.time() - began))

finish()
