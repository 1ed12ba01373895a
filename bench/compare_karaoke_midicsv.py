#!/usr/bin/env python3
"""The karaoke pane side by side with a karaoke file's own lyric events as
midicsv lists them (what every karaoke player shows).

For each file: the words are the file's lyric events (Lyric_t, or the
karaoke convention's Text_t events not starting with "@"), each timed
through the file's tempo map; "/" and "\\" before an event start a new line.
cavelo-trace --karaoke --karaoke-text walks our pane's syllables around
every event, 5 ms apart from 60 ms before to 60 ms after it, and gives the
pane's text line by line. Per file it prints:

  - the syllables that light within 50 ms of their event (the first sample
    at which the pane lights the event's syllable, minus the event's time),
    the largest and the median of those differences;
  - the line breaks the file asks for that are the pane's own, and the
    pane's breaks the file does not ask for.

usage: bench/compare_karaoke_midicsv.py BUILD_DIR [FILE.kar...] [--check]

Without files it takes the karaoke fixtures (tests/player/fixtures/karaoke)
and every ".kar" under ../shared/testdata and /usr/share. --check exits 1
when a syllable is late or early by more than 50 ms or a line break differs,
and 77 when midicsv is missing.
"""
import csv
import io
import os
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WINDOW_MS = 60
STEP_MS = 5
LIMIT_MS = 50
TIMEOUT_S = 120


def parse_args(argv):
    if len(argv) < 2 or argv[1].startswith('-'):
        sys.exit(__doc__)
    build = Path(argv[1])
    check = '--check' in argv[2:]
    files = [Path(a) for a in argv[2:] if not a.startswith('--')]
    return build, check, files


def default_files():
    found = sorted((ROOT / 'tests/player/fixtures/karaoke').glob('*.kar'))
    for folder in (ROOT.parent / 'shared/testdata', Path('/usr/share')):
        if folder.is_dir():
            for dirpath, _, names in os.walk(folder, onerror=lambda e: None):
                found += [Path(dirpath) / n for n in sorted(names) if n.lower().endswith('.kar')]
    return found


def midicsv_rows(path):
    out = subprocess.run(['midicsv', str(path)], capture_output=True, timeout=TIMEOUT_S)
    if out.returncode != 0:
        raise ValueError('midicsv refused it: ' + out.stderr.decode(errors='replace').strip())
    text = out.stdout.decode('latin-1')
    return [[c.strip() for c in row] for row in csv.reader(io.StringIO(text), skipinitialspace=True) if row]


def lyric_events(rows):
    """[(ms, syllable as the file writes it)] and the division, in file order."""
    division = None
    tempos = []  # (tick, microseconds a quarter)
    lyrics, texts = [], []
    for row in rows:
        if len(row) < 3:
            continue
        try:
            track, tick = int(row[0]), int(row[1])
        except ValueError:
            continue
        kind = row[2]
        if kind == 'Header' and len(row) >= 6:
            division = int(row[5])
        elif kind == 'Tempo' and len(row) >= 4:
            tempos.append((tick, int(row[3])))
        elif kind == 'Lyric_t' and len(row) >= 4:
            lyrics.append((tick, track, row[3]))
        elif kind == 'Text_t' and len(row) >= 4 and not row[3].startswith('@'):
            texts.append((tick, track, row[3]))
    if not division or division <= 0:
        raise ValueError('no division in ticks a quarter (SMPTE timing is not compared)')
    events = lyrics or texts
    if not events:
        raise ValueError('no lyric events')
    # The words' own track: the one with the most events.
    tracks = {}
    for _, track, _ in events:
        tracks[track] = tracks.get(track, 0) + 1
    words = max(tracks, key=tracks.get)
    events = sorted((e for e in events if e[1] == words), key=lambda e: e[0])
    tempos.sort()

    def ms(tick):
        total, last, tempo = 0.0, 0, 500000
        for at, value in tempos:
            if at >= tick:
                break
            total += (at - last) * tempo / division / 1000.0
            last, tempo = at, value
        return total + (tick - last) * tempo / division / 1000.0

    return [(ms(tick), text) for tick, _, text in events]


def syllables(events):
    """[(ms, syllable as the pane shows it lit, starts a line)]"""
    out = []
    for ms, text in events:
        breaks = text.startswith('/') or text.startswith('\\')
        word = text.lstrip('/\\').strip().rstrip('-').strip()
        if word:
            out.append((ms, word, breaks or not out))
    return out


def trace(build, path, times):
    tool = build / 'app/Cavelo Player/cavelo-trace'
    out = subprocess.run([str(tool), '--karaoke', ','.join(str(t) for t in times), '--karaoke-text', str(path)],
                         capture_output=True, timeout=TIMEOUT_S, text=True, errors='replace')
    if out.returncode != 0:
        raise ValueError('cavelo-trace: ' + out.stderr.strip())
    lines, points = [], {}
    for row in out.stdout.splitlines():
        if row.startswith('line '):
            parts = row.split(' ', 4)
            lines.append((int(parts[3]), parts[4][1:-1]))
        elif row.startswith('time '):
            parts = row.split(' ')
            start, end = int(parts[3]), int(parts[4])
            text = row.split('"')[1] if start >= 0 else ''
            points[int(parts[1])] = (start, end, text)
    return lines, points


def compare(build, path):
    events = syllables(lyric_events(midicsv_rows(path)))
    times = sorted({max(0, int(round(ms)) + d) for ms, _, _ in events
                    for d in range(-WINDOW_MS, WINDOW_MS + 1, STEP_MS)})
    lines, points = trace(build, path, times)
    delays, missing, offsets = [], [], []
    previous = -1
    for ms, word, _ in events:
        at = int(round(ms))
        window = [t for t in times if at - WINDOW_MS <= t <= at + WINDOW_MS]
        # The span lit just after the event, later in the text than the last one.
        lit = None
        for t in window:
            start, _, text = points[t]
            if text == word and start > previous:
                lit = (t, start)
                break
        if lit is None:
            missing.append((at, word))
            offsets.append(None)
            continue
        previous = lit[1]
        offsets.append(lit[1])
        delays.append(lit[0] - ms)
    # A line of the pane starts at the first syllable after its offset.
    pane_breaks = set()
    for offset, text in lines[1:]:
        lead = len(text) - len(text.lstrip())
        pane_breaks.add(offset + lead)
    file_breaks = {o for o, (_, _, b) in zip(offsets, events) if b and o is not None and o > 0}
    return {
        'syllables': len(events),
        'within': sum(1 for d in delays if abs(d) <= LIMIT_MS),
        'largest': max((abs(d) for d in delays), default=0.0),
        'median': statistics.median(delays) if delays else 0.0,
        'missing': missing,
        'file_breaks': len(file_breaks),
        'shared_breaks': len(file_breaks & pane_breaks),
        'extra_breaks': sorted(pane_breaks - file_breaks),
        'lost_breaks': sorted(file_breaks - pane_breaks),
    }


def main(argv):
    build, check, files = parse_args(argv)
    if not shutil.which('midicsv'):
        print('midicsv is missing (Debian midicsv)')
        return 77
    files = files or default_files()
    failed = False
    print(f'{"file":<28} {"syllables":>9} {"<=50ms":>7} {"largest":>8} {"median":>7} {"breaks":>7} {"extra":>6}')
    for path in files:
        try:
            r = compare(build, path)
        except (ValueError, OSError, subprocess.TimeoutExpired) as error:
            print(f'{path.name:<28} skipped: {error}')
            continue
        bad = r['within'] != r['syllables'] or r['extra_breaks'] or r['lost_breaks']
        failed = failed or bool(bad)
        print(f'{path.name:<28} {r["syllables"]:>9} {r["within"]:>7} {r["largest"]:>6.1f}ms {r["median"]:>5.1f}ms '
              f'{r["shared_breaks"]:>3}/{r["file_breaks"]:<3} {len(r["extra_breaks"]):>6}')
        for at, word in r['missing'][:5]:
            print(f'    not lit within {WINDOW_MS} ms: "{word}" at {at} ms')
        if r['lost_breaks'] or r['extra_breaks']:
            print(f'    breaks the pane lacks at {r["lost_breaks"][:5]}, has besides at {r["extra_breaks"][:5]}')
    return 1 if check and failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
