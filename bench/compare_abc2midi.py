#!/usr/bin/env python3
"""Every tune of the ABC fixtures played two ways: abc2midi's MIDI file (with
"%%MIDI ratio 3 1", the standard's dotted broken rhythm, and chord notes
struck together) read by midicsv, and
our play trace (cavelo-trace at 192 kHz, 220-frame chunks). For each voice,
unfolded through its repeats, the notes must agree: the same count, the same
pitches in order, onsets and lengths within one abc2midi tick (480 a quarter)
plus the trace's one chunk. A tune may differ only where the fixtures'
differences.txt lists it, with the rule that makes it differ.

usage: bench/compare_abc2midi.py BUILD_DIR [--check] [FILE.abc...]
       bench/compare_abc2midi.py BUILD_DIR --make-tunes N OUT.abc
       bench/compare_abc2midi.py BUILD_DIR --speed FILE.abc

--check exits 1 on a difference not listed, and 77 when abc2midi or midicsv
is missing. --speed times listing and importing every tune of the file
(cavelo-dump --tunes, one process) against abc2midi converting it, both on one core.
"""
import glob
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "import", "fixtures", "abc_import")
RATE = 192000
CHUNK_MS = 220 * 1000.0 / RATE
SKIP = 77
# The core both sides of --speed run on (CAVELO_BENCH_CORE, 2 by default).
CORE = os.environ.get("CAVELO_BENCH_CORE", "2")


def tool(build, name):
    return os.path.join(build, "app", "Cavelo Player", name)


def tune_numbers(path):
    """The X: numbers of the file's tunes, in order (abc2midi selects by them)."""
    numbers = []
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            if line.startswith("X:"):
                m = re.match(r"X:\s*(\d+)", line)
                numbers.append(int(m.group(1)) if m else 0)
    return numbers


def with_ratio(path, out):
    """The file with the dotted broken rhythm asked for in every tune."""
    text = open(path, "rb").read().decode("latin-1")
    lines = []
    for line in text.splitlines():
        lines.append(line)
        if line.startswith("X:"):
            lines.append("%%MIDI ratio 3 1")
            lines.append("%%MIDI chordattack 0")
    open(out, "wb").write(("\n".join(lines) + "\n").encode("latin-1"))


def abc2midi_voices(path, number, work):
    """Per track with notes: [(pitch, onset ms, length ms, tick ms)], onset order."""
    mid = os.path.join(work, "tune.mid")
    if os.path.exists(mid):
        os.remove(mid)
    subprocess.run(["abc2midi", path, str(number), "-o", mid], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    if not os.path.exists(mid):
        return None
    csv = subprocess.run(["midicsv", mid], capture_output=True, text=True, errors="replace").stdout
    division = 480
    tempos = [(0, 500000)]
    tracks = {}
    for row in csv.splitlines():
        f = [x.strip() for x in row.split(",")]
        if len(f) < 3:
            continue
        track, tick, kind = int(f[0]), int(f[1]), f[2]
        if kind == "Header":
            division = int(f[5])
        elif kind == "Tempo":
            tempos.append((tick, int(f[3])))
        elif kind in ("Note_on_c", "Note_off_c"):
            channel, pitch, velocity = int(f[3]), int(f[4]), int(f[5])
            tracks.setdefault(track, []).append((tick, kind == "Note_on_c" and velocity > 0, channel, pitch))
    tempos.sort(key=lambda t: t[0])  # stable: a tempo at tick 0 replaces the default

    def ms(tick):
        total, last_tick, last_tempo = 0.0, 0, 500000
        for t, tempo in tempos:
            if t > tick:
                break
            total += (t - last_tick) * last_tempo / division / 1000.0
            last_tick, last_tempo = t, tempo
        return total + (tick - last_tick) * last_tempo / division / 1000.0

    def tick_ms(tick):
        tempo = 500000
        for t, value in tempos:
            if t <= tick:
                tempo = value
        return tempo / division / 1000.0

    voices = []
    for track in sorted(tracks):
        sounding, notes = {}, []
        for tick, on, channel, pitch in sorted(tracks[track], key=lambda e: (e[0], e[1])):
            if on:
                sounding.setdefault((channel, pitch), []).append(tick)
            elif sounding.get((channel, pitch)):
                start = sounding[(channel, pitch)].pop(0)
                notes.append((pitch, ms(start), ms(tick) - ms(start), tick_ms(start)))
        if notes:
            voices.append(sorted(notes, key=lambda n: (round(n[1], 1), n[0])))
    return voices


def trace_voices(build, path, index):
    """Per staff with notes: [(pitch, onset ms, length ms)], onset order."""
    run = subprocess.run([tool(build, "cavelo-trace"), "--rate", str(RATE), "--tune", str(index), path],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None
    staves = {}
    sounding = {}
    for line in run.stdout.splitlines():
        if line.startswith("#"):
            continue
        chunk, staff, state, pitch = line.split()[:4]
        chunk, staff, pitch = int(chunk), int(staff), int(pitch)
        if state == "on":
            sounding.setdefault((staff, pitch), []).append(chunk)
        elif sounding.get((staff, pitch)):
            start = sounding[(staff, pitch)].pop(0)
            staves.setdefault(staff, []).append((pitch, start * CHUNK_MS, (chunk - start) * CHUNK_MS))
    return [sorted(staves[s], key=lambda n: (round(n[1], 1), n[0])) for s in sorted(staves)]


def compare(theirs, ours):
    """The first difference, or None."""
    if len(theirs) != len(ours):
        return "%d voices in abc2midi, %d in the trace" % (len(theirs), len(ours))
    for v, (a, b) in enumerate(zip(theirs, ours)):
        if len(a) != len(b):
            return "voice %d: %d notes in abc2midi, %d in the trace" % (v + 1, len(a), len(b))
        for i, (n, m) in enumerate(zip(a, b)):
            tolerance = n[3] + CHUNK_MS + 0.01
            if n[0] != m[0]:
                return "voice %d note %d: pitch %d against %d" % (v + 1, i + 1, n[0], m[0])
            if abs(n[1] - m[1]) > tolerance:
                return "voice %d note %d (pitch %d): onset %.1f ms against %.1f ms" % (v + 1, i + 1, n[0], n[1], m[1])
            if abs(n[2] - m[2]) > 2 * tolerance:
                return "voice %d note %d (pitch %d): length %.1f ms against %.1f ms" % (v + 1, i + 1, n[0], n[2], m[2])
    return None


def allowed_differences():
    """{(file name, tune): reason} from differences.txt."""
    allowed = {}
    path = os.path.join(FIXTURES, "differences.txt")
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, tune, reason = line.split(None, 2)
        allowed[(name, int(tune))] = reason
    return allowed


def run_comparison(build, files, check):
    allowed = allowed_differences()
    failures = 0
    compared = 0
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            name = os.path.relpath(os.path.abspath(path), os.path.abspath(FIXTURES))
            copy = os.path.join(work, os.path.basename(path))
            with_ratio(path, copy)
            for index, number in enumerate(tune_numbers(path), start=1):
                theirs = abc2midi_voices(copy, number, work)
                ours = trace_voices(build, path, index)
                if theirs is None or ours is None:
                    difference = "abc2midi wrote no file" if theirs is None else "the trace failed"
                else:
                    difference = compare(theirs, ours)
                reason = allowed.get((name, index))
                if difference and reason:
                    print("%-44s %2d  differs as listed (%s): %s" % (name, index, reason, difference))
                elif difference:
                    failures += 1
                    print("%-44s %2d  DIFFERS: %s" % (name, index, difference))
                else:
                    compared += 1
                    notes = sum(len(v) for v in ours)
                    print("%-44s %2d  same %d notes%s" % (name, index, notes, " (listed: " + reason + ")" if reason else ""))
    print("%d tunes the same, %d differing without a listed reason" % (compared, failures))
    return 1 if (check and failures) else 0


def make_tunes(count, out):
    """A file of generated tunes: each its own meter, key and length, eight bars."""
    rng = random.Random(20261219)
    meters = [("4/4", 8), ("6/8", 6), ("3/4", 6), ("2/4", 4), ("9/8", 9)]
    keys = ["C", "G", "D", "A", "F", "Bb", "Em", "Ador", "Dmix"]
    letters = "CDEFGABcdefgab"
    with open(out, "w") as f:
        for n in range(1, count + 1):
            meter, units = rng.choice(meters)
            f.write("X:%d\nT:Generated Tune %d\nM:%s\nL:1/8\nQ:1/4=120\nK:%s\n" % (n, n, meter, rng.choice(keys)))
            for line in range(2):
                bars = []
                for bar in range(4):
                    notes, left = "", units
                    while left > 0:
                        length = min(left, rng.choice([1, 1, 1, 2, 3]))
                        notes += rng.choice(letters) + (str(length) if length > 1 else "")
                        left -= length
                    bars.append(notes)
                f.write("|:" + "|".join(bars) + ":|\n")
            f.write("\n")


def speed(build, path, runs=7):
    """Seconds for abc2midi converting every tune, and for our listing and import:
    the median of several runs of each, taken in turn."""
    count = len(tune_numbers(path))
    theirs, ours = [], []
    written = 0
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as work:
            # Without -o abc2midi writes every tune, one file each, beside its input.
            copy = os.path.join(work, "tunes.abc")
            shutil.copyfile(path, copy)
            start = time.perf_counter()
            subprocess.run(["taskset", "-c", CORE, "abc2midi", copy], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, cwd=work, check=False)
            theirs.append(time.perf_counter() - start)
            written = len(glob.glob(os.path.join(work, "*.mid")))
        start = time.perf_counter()
        subprocess.run(["taskset", "-c", CORE, tool(build, "cavelo-dump"), "--tunes", path],
                       stdout=subprocess.DEVNULL, check=True)
        ours.append(time.perf_counter() - start)
    a, b = statistics.median(theirs), statistics.median(ours)
    print("%d tunes, median of %d runs: abc2midi %.3f s (%d MIDI files), listing and importing every tune %.3f s; "
          "ours is %.2f times as fast" % (count, runs, a, written, b, a / b if b > 0 else 0))
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    build = argv[1]
    args = argv[2:]
    if args[:1] == ["--make-tunes"]:
        make_tunes(int(args[1]), args[2])
        return 0
    if not shutil.which("abc2midi") or not shutil.which("midicsv"):
        print("abc2midi and midicsv (Debian abcmidi, midicsv) are needed")
        return SKIP
    if args[:1] == ["--speed"]:
        return speed(build, args[1])
    check = "--check" in args
    files = [a for a in args if a != "--check"] or (sorted(glob.glob(os.path.join(FIXTURES, "*.abc"))) +
                                                     sorted(glob.glob(os.path.join(FIXTURES, "midi2abc", "*.abc"))))
    return run_comparison(build, files, check)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
