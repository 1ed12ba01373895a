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
       bench/compare_abc2midi.py BUILD_DIR --folder DIR [--table OUT] [--jobs N]
       bench/compare_abc2midi.py BUILD_DIR --make-tunes N OUT.abc
       bench/compare_abc2midi.py BUILD_DIR --speed FILE.abc

--folder compares every tune of every ".abc" file of a folder (files nobody
here wrote, so no list of allowed differences): abc2midi is given
"%%MIDI chordattack 0" and "%%MIDI gchordoff", so that it plays neither
its own chord accompaniment nor spread chords, -NGRA, and a copy
of the tunes without the decorations it plays as ornaments (trills, rolls,
turns: "T", "~", "!...!"), so that its own ornaments are off too. Per tune it prints the share
of abc2midi's notes that the trace has at the same pitch and onset, and of
those the share with the same length, the first difference, and the
constructs of the tune that explain differences (grace notes, rolls and
other decorations, which abc2midi plays as notes of their own). --table
writes the per-tune lines to a file as well.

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


def abc2midi_voices(path, number, work, options=()):
    """Per track with notes: [(pitch, onset ms, length ms, tick ms)], onset order."""
    mid = os.path.join(work, "tune.mid")
    if os.path.exists(mid):
        os.remove(mid)
    subprocess.run(["abc2midi", path, str(number), "-o", mid] + list(options), stdout=subprocess.DEVNULL,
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


# abc2midi's own ornaments: it plays these decorations as notes of its own
# (trills, rolls, turns, mordents); the score keeps them as marks.
ORNAMENTS = re.compile(r"![^!\n]*!|\+[a-zA-Z]+\+|~|T(?=[=^_]*[A-Ga-g])")
# abc2midi's options for the folder: grace notes, which it plays by taking
# time from the note after, are left out (the score keeps them as marks).
FOLDER_OPTIONS = ["-NGRA"]


def without_ornaments(line):
    """A music line without the decorations abc2midi plays as ornaments."""
    parts = re.split(r'("[^"]*")', line)
    return "".join(p if p.startswith('"') else ORNAMENTS.sub("", p) for p in parts)


def with_folder_options(path, out):
    """The file with abc2midi's accompaniment, chord spreading and ornaments
    off in every tune."""
    text = open(path, "rb").read().decode("latin-1")
    lines = []
    for line in text.splitlines():
        music = not re.match(r"[A-Za-z+]:|%", line)
        lines.append(without_ornaments(line) if music else line)
        if line.startswith("X:"):
            lines.append("%%MIDI ratio 3 1")
            lines.append("%%MIDI chordattack 0")
            lines.append("%%MIDI gchordoff")
    open(out, "wb").write(("\n".join(lines) + "\n").encode("latin-1"))


def tune_texts(path):
    """The text of each tune (from its X: line to the next), in order."""
    text = open(path, "rb").read().decode("latin-1")
    tunes, current = [], None
    for line in text.splitlines():
        if line.startswith("X:"):
            current = []
            tunes.append(current)
        if current is not None:
            current.append(line)
    return ["\n".join(t) for t in tunes]


# Constructs that make abc2midi play notes the score has not, or play them
# otherwise: each with the pattern that finds it in a tune's music, and its
# kind: "rule" where the score plays as the Parts (or ABC's standard) decide
# and abc2midi otherwise, "abc2midi" where abc2midi plays the text its own
# way, "" for a construct that only explains.
HINTS = [
    ("grace notes", re.compile(r"\{[^}]*\}"), ""),
    ("rolls", re.compile(r"~"), ""),
    ("trills and other long decorations", re.compile(r"![^!\n]+!|\+[a-z]+\+"), ""),
    ("short decorations (T, H, ...)", re.compile(r"(?<![A-Za-z\"])[THJRMPSOuv](?=[=^_]*[A-Ga-g])"), ""),
    ("voices", re.compile(r"^V:|\[V:", re.M), ""),
    ("parts", re.compile(r"^P:", re.M), ""),
    ("its own %%MIDI directives", re.compile(r"^%%MIDI", re.M), "abc2midi"),
    # The score counts unit lengths a minute, abc2midi quarters.
    ("a bare-number Q: (unit lengths a minute here, quarters in abc2midi)", re.compile(r"^Q:\s*\d+\s*$", re.M), "rule"),
    # abc2midi plays a hornpipe's pairs of eighths unevenly of its own accord.
    ("R:hornpipe (abc2midi swings its eighths)", re.compile(r"^R:\s*hornpipe", re.M | re.I), "abc2midi"),
    # abc2midi reads a tempo from the words ("Andantino"); the score keeps the one in force.
    ("a Q: of words only (abc2midi makes a tempo of them)", re.compile(r'^Q:\s*"[^"]*"\s*$', re.M), "abc2midi"),
    # "treble-8", "bass+8": abc2midi sounds the notes an octave away; the
    # score plays them as written and shows the octave on the clef.
    ("a clef an octave up or down (abc2midi plays the notes an octave away)",
     re.compile(r"(?:treble|bass|alto|tenor|baritone|mezzo|soprano)\d?[+-]8(?!\d)"), "abc2midi"),
    # The score holds a fermata twice its length; abc2midi lengthens the
    # written note and loses a broken rhythm on it.
    ("fermatas (H; each holds them its own way)", re.compile(r"H(?=[=^_]*[A-Ga-gz])"), "rule"),
    # "A>.B": abc2midi plays A unbroken and B halved.
    ("a decoration between a broken rhythm and its note (abc2midi breaks only the second)",
     re.compile(r"[<>]\)?[.HJRMPSOuv]+[=^_]*[A-Ga-g]"), "abc2midi"),
    # "[F" at a line's end and "2A2]" on the next: abc2midi ends the chord's
    # first note at the line end.
    ("a chord cut by a line end", re.compile(r"\[[A-Ga-g=^_,'/0-9]*\\?$", re.M), "abc2midi"),
    # "M:2": a number alone counts quarters here.
    ("a meter of one number (quarters here)", re.compile(r"^M:\s*\d+\s*$", re.M), "rule"),
    # Not yet played as written ("missing"): an overlay over several bars,
    # "(&" to "&)", and a chord whose notes have lengths of their own.
    ("an overlay over several bars ((& ... &); not played as one here)", re.compile(r"\(&|&\)"), "missing"),
    ("a chord of notes of different lengths (its notes' own lengths not kept here)",
     re.compile(r"\[(?:[=^_]*[A-Ga-g][,']*[\d/]*)*?(?:[A-Ga-g][,']*[\d/]+[=^_]*[A-Ga-g][,']*(?![\d/,'])|[A-Ga-g][,']*[=^_]*[A-Ga-g][,']*[\d/]+)"), "missing"),
]
# Hints read from the whole tune, fields included.
WHOLE_TUNE_HINTS = ("its own %%MIDI directives", "a bare-number Q: (unit lengths a minute here, quarters in abc2midi)",
                    "R:hornpipe (abc2midi swings its eighths)", "a Q: of words only (abc2midi makes a tempo of them)",
                    "a meter of one number (quarters here)",
                    "a clef an octave up or down (abc2midi plays the notes an octave away)")

# A note or chord with its length, for the broken-rhythm pairs.
NOTE = r"(?:[=^_]*[A-Ga-gzx][,']*|\[[^\]:]*\])(\d*/*\d*)"
BROKEN_PAIR = re.compile(r"(?=" + NOTE + r"[)\-\s]*[<>]+[(\-\s.HJRMPSOuv]*" + NOTE + ")")


def written_length(suffix):
    """A note's length mark as a fraction of the unit ("3/2", "/", "//", "2")."""
    m = re.match(r"(\d*)((?:/\d*)*)$", suffix)
    if not m:
        return None
    value = float(m.group(1)) if m.group(1) else 1.0
    for d in re.findall(r"/(\d*)", m.group(2)):
        value /= float(d) if d else 2.0
    return value


def uneven_broken_rhythm(music):
    """Whether a broken rhythm joins notes of different written lengths
    ("d>B/"): ABC leaves it undefined; the score dots and halves as
    written, abc2midi plays both notes as they are."""
    for m in BROKEN_PAIR.finditer(music):
        if written_length(m.group(1)) != written_length(m.group(2)):
            return True
    return False


def odd_meter_tuplet(tune, music):
    """"(5", "(7", "(9" in 3/4, 3/8 or 3/2: the time of two here, as ABC's
    table has it (three only in a compound meter); abc2midi takes three."""
    meter = re.search(r"^M:\s*(\d+)\s*/\s*(\d+)", tune, re.M)
    return bool(meter and meter.group(1) == "3" and re.search(r"\([579](?![\d:])", music))


def repeat_after_double_bar(music):
    """A ":|" without its "|:" after a "||" (a section closed, often after a
    second ending): the score repeats from the "||", abc2midi from further
    back (the tune's start, or the first part's)."""
    after_double = False
    for m in re.finditer(r"::|:\|:?|\|:|\|\||\[\|", music):
        bar = m.group(0)
        if bar == "||":
            after_double = True
        elif bar.startswith(":|") and after_double:
            return True
        elif bar in ("|:", "::"):
            after_double = False
        if bar == ":|:":
            after_double = False
    return False


def second_repeat_in_voices_or_parts(tune, music):
    """A ":|" after a ":|" with no "|:" between, in a tune of voices or parts:
    the score repeats that section too; abc2midi plays it once (alone it
    repeats it)."""
    if not re.search(r"^[VP]:|\[V:", tune, re.M):
        return False
    closed = False
    for m in re.finditer(r"::|:\|:?|\|:", music):
        bar = m.group(0)
        if bar.startswith(":|") and closed:
            return True
        closed = bar == ":|"
    return False


COMPUTED_HINTS = [
    ("a broken rhythm between notes of unequal lengths (undefined in ABC; dotted and halved here, "
     "left as written by abc2midi)", lambda tune, music: uneven_broken_rhythm(music), "rule"),
    ("a tuplet of 5, 7 or 9 in a simple triple meter (the time of two here, as ABC's table; three in abc2midi)",
     odd_meter_tuplet, "rule"),
    ("a :| without its |: after a || (repeats from the || here, from further back in abc2midi)",
     lambda tune, music: repeat_after_double_bar(music), "abc2midi"),
    ("a section after a repeated one, ending in :|, in voices or parts (repeated here, played once by abc2midi)",
     second_repeat_in_voices_or_parts, "abc2midi"),
]
HINT_KINDS = {name: kind for name, _, kind in HINTS + COMPUTED_HINTS}


def hints_of(tune):
    music = "\n".join(line for line in tune.splitlines()
                      if not re.match(r"[A-Za-z]:", line) or line.startswith(("V:", "P:")))
    music = re.sub(r'"[^"\n]*"', "", music)  # chord names and annotations
    bare = re.sub(r"\[[A-Za-z]:[^\]\n]*\]|%.*", "", music)  # inline fields and comments too
    found = [name for name, pattern, _ in HINTS if pattern.search(tune if name in WHOLE_TUNE_HINTS else music)]
    found += [name for name, test, _ in COMPUTED_HINTS if test(tune, bare)]
    return found


def match_notes(theirs, ours):
    """abc2midi's notes matched to the trace's, voices pooled: (matched in pitch
    and onset, of those also in length, the first difference, the reasons counted)."""
    a = sorted((n for v in theirs for n in v), key=lambda n: (n[1], n[0]))
    b = sorted((n for v in ours for n in v), key=lambda n: (n[1], n[0]))
    used = [False] * len(b)
    matched = lengths = 0
    first = None
    reasons = {}
    j0 = 0
    for n in a:
        tolerance = n[3] + CHUNK_MS + 0.01
        while j0 < len(b) and b[j0][1] < n[1] - 2000:
            j0 += 1
        hit = None
        for j in range(j0, len(b)):
            if b[j][1] > n[1] + tolerance:
                break
            if not used[j] and b[j][0] == n[0] and abs(b[j][1] - n[1]) <= tolerance:
                hit = j
                break
        if hit is not None:
            used[hit] = True
            matched += 1
            if abs(b[hit][2] - n[2]) <= 2 * tolerance:
                lengths += 1
            else:
                reasons["length"] = reasons.get("length", 0) + 1
                if first is None:
                    first = "pitch %d at %.0f ms: length %.0f ms against %.0f ms" % (n[0], n[1], n[2], b[hit][2])
            continue
        same_onset = any(not used[j] and abs(b[j][1] - n[1]) <= tolerance
                         for j in range(j0, len(b)) if b[j][1] <= n[1] + tolerance)
        nearby = any(not used[j] and b[j][0] == n[0] and abs(b[j][1] - n[1]) <= 1000
                     for j in range(j0, len(b)) if b[j][1] <= n[1] + 1000)
        kind = "pitch" if same_onset else "onset" if nearby else "missing"
        if n[2] < 60 and not same_onset:
            kind = "short note (an ornament)"
        reasons[kind] = reasons.get(kind, 0) + 1
        if first is None:
            first = "%s: abc2midi's pitch %d at %.0f ms" % (kind, n[0], n[1])
    extra = used.count(False)
    if extra:
        reasons["notes abc2midi has not"] = extra
    return matched, lengths, first, reasons


def compare_folder_tune(build, copy, path, index, number, text, duplicate):
    with tempfile.TemporaryDirectory() as work:
        theirs = abc2midi_voices(copy, number, work, FOLDER_OPTIONS)
    ours = trace_voices(build, path, index)
    if theirs is None or ours is None:
        return {"notes": 0, "ours": 0, "matched": 0, "lengths": 0,
                "first": "abc2midi wrote no file" if theirs is None else "the trace failed", "reasons": {},
                "hints": []}
    matched, lengths, first, reasons = match_notes(theirs, ours)
    hints = hints_of(text)
    if duplicate:
        hints.append("X: %d given twice in the file (abc2midi plays the first)" % number)
    return {"notes": sum(len(v) for v in theirs), "ours": sum(len(v) for v in ours), "matched": matched,
            "lengths": lengths, "first": first, "reasons": reasons, "hints": hints}


def run_folder(build, folder, table, jobs):
    import concurrent.futures
    files = sorted(glob.glob(os.path.join(folder, "*.abc")))
    lines = []
    totals = {"notes": 0, "matched": 0, "lengths": 0, "tunes": 0, "exact": 0, "exact_onsets": 0}
    reasons_total = {}
    # Tunes not matched whole, by the kind of reason named: (tunes, notes, matched).
    by_kind = {kind: [0, 0, 0] for kind in ("rule", "abc2midi", "missing", "none")}
    unexplained = []
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path in files:
            copy = os.path.join(work, os.path.basename(path))
            with_folder_options(path, copy)
            numbers = tune_numbers(path)
            texts = tune_texts(path)
            seen = {}
            for number in numbers:
                seen[number] = seen.get(number, 0) + 1
            futures = [pool.submit(compare_folder_tune, build, copy, path, index, number,
                                   texts[index - 1] if index - 1 < len(texts) else "", seen[number] > 1)
                       for index, number in enumerate(numbers, start=1)]
            for index, future in enumerate(futures, start=1):
                r = future.result()
                totals["tunes"] += 1
                totals["notes"] += r["notes"]
                totals["matched"] += r["matched"]
                totals["lengths"] += r["lengths"]
                # A tune of rests only is silent on both sides: it agrees.
                whole = r["matched"] == r["notes"] and r["ours"] == r["notes"]
                totals["exact_onsets"] += whole
                totals["exact"] += whole and r["lengths"] == r["notes"]
                for k, v in r["reasons"].items():
                    reasons_total[k] = reasons_total.get(k, 0) + v
                share = 100.0 * r["matched"] / r["notes"] if r["notes"] else 0.0
                length_share = 100.0 * r["lengths"] / r["matched"] if r["matched"] else 0.0
                line = "%-46s %3d  %4d notes, %4d ours  %6.2f %% pitch+onset  %6.2f %% of those length" % (
                    os.path.basename(path), index, r["notes"], r["ours"], share, length_share)
                if r["first"]:
                    line += "  | first: " + r["first"]
                if r["reasons"]:
                    line += "  | " + ", ".join("%s %d" % kv for kv in sorted(r["reasons"].items()))
                if r["hints"] and not whole:
                    line += "  | tune has: " + ", ".join(r["hints"])
                if not whole:
                    kinds = {HINT_KINDS.get(h.split(" given twice")[0], "") for h in r["hints"]}
                    if any(h.startswith("X: ") for h in r["hints"]):
                        kinds.add("abc2midi")
                    kind = next((k for k in ("rule", "abc2midi", "missing") if k in kinds), "none")
                    for k, v in enumerate((1, r["notes"], r["matched"])):
                        by_kind[kind][k] += v
                    if kind == "none":
                        unexplained.append("%s %d" % (os.path.basename(path), index))
                print(line, flush=True)
                lines.append(line)
    share = 100.0 * totals["matched"] / totals["notes"] if totals["notes"] else 0.0
    length_share = 100.0 * totals["lengths"] / totals["matched"] if totals["matched"] else 0.0
    summary = [
        "%d tunes, %d notes of abc2midi: %.2f %% matched in pitch and onset, %.2f %% of those in length too" % (
            totals["tunes"], totals["notes"], share, length_share),
        "%d tunes matched whole in pitch and onset, %d also in every length" % (totals["exact_onsets"], totals["exact"]),
        "unmatched notes by reason: " + ", ".join("%s %d" % kv for kv in sorted(reasons_total.items())),
    ]

    def share_without(kinds):
        notes = totals["notes"] - sum(by_kind[k][1] for k in kinds)
        matched = totals["matched"] - sum(by_kind[k][2] for k in kinds)
        tunes = sum(by_kind[k][0] for k in kinds)
        return tunes, notes, 100.0 * matched / notes if notes else 0.0

    tunes, notes, without_rules = share_without(("rule",))
    summary.append("without the %d tunes not matched whole where a rule kept applies (the Parts' or ABC's, "
                   "named per tune): %.2f %% of %d notes" % (tunes, without_rules, notes))
    tunes, notes, without_both = share_without(("rule", "abc2midi"))
    summary.append("without those and the %d where abc2midi plays the text its own way: %.2f %% of %d notes" % (
        by_kind["abc2midi"][0], without_both, notes))
    summary.append("and %d tunes not matched whole have a construct not yet played as written (named per tune)" %
                   by_kind["missing"][0])
    summary.append("tunes not matched whole with no reason named: %d%s" % (
        len(unexplained), (" (" + ", ".join(unexplained) + ")") if unexplained else ""))
    version = subprocess.run(["abc2midi", "-ver"], capture_output=True, text=True).stdout.strip()
    summary.insert(0, "Every tune of %s beside abc2midi %s: bench/compare_abc2midi.py BUILD --folder DIR --table FILE"
                   % (folder, version))
    for line in summary:
        print(line)
    if table:
        with open(table, "w", encoding="utf-8") as f:
            f.write("\n".join(summary + [""] + lines) + "\n")
    return 0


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
    if args[:1] == ["--folder"]:
        table = args[args.index("--table") + 1] if "--table" in args else None
        jobs = int(args[args.index("--jobs") + 1]) if "--jobs" in args else 3
        return run_folder(build, args[1], table, jobs)
    check = "--check" in args
    files = [a for a in args if a != "--check"] or (sorted(glob.glob(os.path.join(FIXTURES, "*.abc"))) +
                                                     sorted(glob.glob(os.path.join(FIXTURES, "midi2abc", "*.abc"))))
    return run_comparison(build, files, check)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
