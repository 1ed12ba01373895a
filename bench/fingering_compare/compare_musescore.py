#!/usr/bin/python3
"""Our fingering of guitar tablatures against MuseScore 3's.

For 71e-TabStaves.xml of the suite and for guitar parts written here (a scale
over two octaves, broken chords, a melody with leaps), every <string> and
<fret> is taken out of the file; MuseScore 3 imports what is left and exports
MusicXML with the frets it chose itself, and cavelo-dump lists the strings
and frets our fingering search chose (the tablature's places). Notes are
matched by staff, time and pitch. Per file it prints how many places agree
and each side's fret movement: the sum, over a staff's notes in time order
(a chord's notes by pitch), of the distance between consecutive frets.

usage: bench/fingering_compare/compare_musescore.py [-o OUT] [--dump CAVELO_DUMP] [--mscore EXE]

It installs nothing: MuseScore 3 is the Debian package musescore3 (a bench
tool, not in scripts/install-deps), run as mscore3 under
QT_QPA_PLATFORM=offscreen; cavelo-dump is taken from build/dev, build/release
or build/test unless --dump or CAVELO_DUMP names it.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SUITE_FILE = os.path.join(ROOT, "tests", "import", "fixtures", "musicxml-suite", "71e-TabStaves.xml")
QUARTER = 40320
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
TUNING = [("E", 2), ("A", 2), ("D", 3), ("G", 3), ("B", 3), ("E", 4)]


def find_dump(given):
    if given:
        return given
    for cfg in ("dev", "release", "test"):
        path = os.path.join(ROOT, "build", cfg, "app", "Cavelo Player", "cavelo-dump")
        if os.path.exists(path):
            return path
    sys.exit("compare_musescore: no cavelo-dump (build one, or give --dump)")


def write_part(path, title, notes):
    """A one-part guitar file on a tablature staff; notes: lists of MIDI pitches, one per eighth."""
    names = ["C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"]
    alters = [0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0]
    tuning = "".join(
        f'<staff-tuning line="{i + 1}"><tuning-step>{s}</tuning-step><tuning-octave>{o}</tuning-octave></staff-tuning>'
        for i, (s, o) in enumerate(TUNING))
    measures, per = [], 8
    for m in range(0, len(notes), per):
        body = []
        if m == 0:
            body.append('<attributes><divisions>2</divisions><key><fifths>0</fifths></key>'
                        '<time><beats>4</beats><beat-type>4</beat-type></time>'
                        f'<clef><sign>TAB</sign><line>5</line></clef><staff-details><staff-lines>6</staff-lines>'
                        f'{tuning}</staff-details></attributes>')
        for chord in notes[m:m + per]:
            for k, pitch in enumerate(chord):
                alter = f"<alter>{alters[pitch % 12]}</alter>" if alters[pitch % 12] else ""
                body.append(f'<note>{"<chord/>" if k else ""}<pitch><step>{names[pitch % 12]}</step>{alter}'
                            f'<octave>{pitch // 12 - 1}</octave></pitch><duration>1</duration><voice>1</voice>'
                            '<type>eighth</type></note>')
        measures.append(f'<measure number="{m // per + 1}">{"".join(body)}</measure>')
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1">'
                  f'<work><work-title>{title}</work-title></work>'
                  '<part-list><score-part id="P1"><part-name>Guitar</part-name></score-part></part-list>'
                  f'<part id="P1">{"".join(measures)}</part></score-partwise>\n')


def our_parts(folder):
    """Guitar parts of our own: eighths, chords as lists."""
    scale = [[p] for p in (40, 42, 44, 45, 47, 49, 51, 52, 54, 56, 57, 59, 61, 63, 64, 66)]
    scale += list(reversed(scale))
    c_major = [48, 52, 55, 60, 64, 60, 55, 52]
    a_minor = [45, 52, 57, 60, 64, 60, 57, 52]
    f_major = [41, 48, 53, 57, 60, 57, 53, 48]
    g_major = [43, 47, 50, 55, 59, 62, 59, 55]
    broken = [[p] for p in c_major + a_minor + f_major + g_major]
    broken += [[48, 52, 55, 60], [45, 52, 57, 60], [41, 48, 53, 57], [43, 50, 55, 59]] * 2
    leaps = [[p] for p in (64, 52, 67, 55, 72, 60, 76, 64, 71, 59, 74, 62, 69, 57, 65, 53, 64, 45, 69, 40, 76, 52,
                           79, 55, 72, 48, 67, 43, 64, 52, 60, 40)]
    files = []
    for name, notes in (("scale", scale), ("broken-chords", broken), ("leaps", leaps)):
        path = os.path.join(folder, f"guitar-{name}.xml")
        write_part(path, name, notes)
        files.append(path)
    return files


def strip_frets(source, target):
    with open(source) as handle:
        text = handle.read()
    text = re.sub(r"\s*<(string|fret)>\s*\d+\s*</\1>", "", text)
    text = re.sub(r"<technical>\s*</technical>", "", text)
    with open(target, "w") as out:
        out.write(text)


def musicxml_places(path):
    """{(part index, tick, pitch): (string, fret)} of a MusicXML file's notes that carry both."""
    places = {}
    root = ET.parse(path).getroot()
    for p, part in enumerate(root.iter("part")):
        divisions, time, last = 1, 0, 0
        for measure in part.iter("measure"):
            for element in measure:
                if element.tag == "attributes" and element.find("divisions") is not None:
                    divisions = int(element.find("divisions").text)
                elif element.tag == "backup":
                    time -= int(element.find("duration").text)
                elif element.tag == "forward":
                    time += int(element.find("duration").text)
                elif element.tag == "note":
                    duration = element.find("duration")
                    length = int(duration.text) if duration is not None else 0
                    start = last if element.find("chord") is not None else time
                    if element.find("chord") is None:
                        last = time
                        start = time
                        time += length
                    pitch = element.find("pitch")
                    string, fret = element.find("notations/technical/string"), element.find("notations/technical/fret")
                    if pitch is None or string is None or fret is None:
                        continue
                    midi = 12 * (int(pitch.find("octave").text) + 1) + STEPS[pitch.find("step").text]
                    if pitch.find("alter") is not None:
                        midi += int(float(pitch.find("alter").text))
                    places[(p, start * QUARTER // divisions, midi)] = (int(string.text), int(fret.text))
    return places


def our_places(dump, path):
    """{(tablature staff index, tick, pitch): (string, fret)} as cavelo-dump lists them."""
    out = subprocess.run([dump, path], capture_output=True, text=True, check=True).stdout
    places, staff = {}, -1
    for line in out.splitlines():
        if line.startswith("tablature score"):
            staff += 1
            continue
        m = re.match(r"\s+\d+ tick (\d+) pitch (\d+) string (\d+) fret (\d+) sounds", line)
        if m and staff >= 0:
            places[(staff, int(m.group(1)), int(m.group(2)))] = (int(m.group(3)), int(m.group(4)))
    return places


def movement(places):
    total = 0
    by_staff = {}
    for (staff, tick, pitch), (_, fret) in sorted(places.items()):
        if staff in by_staff:
            total += abs(fret - by_staff[staff])
        by_staff[staff] = fret
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--out", default=os.path.join(ROOT, "build", "fingering_compare"))
    parser.add_argument("--dump", default=os.environ.get("CAVELO_DUMP"))
    parser.add_argument("--mscore", default=os.environ.get("MSCORE", "mscore3"))
    args = parser.parse_args()
    if not shutil.which(args.mscore):
        sys.exit(f"compare_musescore: no {args.mscore} (apt-get install musescore3)")
    dump = find_dump(args.dump)
    os.makedirs(args.out, exist_ok=True)
    inputs = [SUITE_FILE] + our_parts(args.out)
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    print("| file | notes | agree | our fret movement | MuseScore's fret movement |")
    print("|---|---|---|---|---|")
    totals = [0, 0, 0, 0]
    for source in inputs:
        name = os.path.splitext(os.path.basename(source))[0]
        stripped = os.path.join(args.out, name + "-no-frets.xml")
        strip_frets(source, stripped)
        theirs_file = os.path.join(args.out, name + "-mscore.musicxml")
        subprocess.run([args.mscore, "-o", theirs_file, stripped], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=environment, timeout=300, check=False)
        theirs = musicxml_places(theirs_file) if os.path.exists(theirs_file) else {}
        ours = our_places(dump, stripped)
        common = sorted(set(ours) & set(theirs))
        agree = sum(1 for key in common if ours[key] == theirs[key])
        mine = movement({k: ours[k] for k in common})
        peer = movement({k: theirs[k] for k in common})
        totals = [totals[0] + len(common), totals[1] + agree, totals[2] + mine, totals[3] + peer]
        print(f"| {name} | {len(common)} | {agree} | {mine} | {peer} |")
    print(f"| all | {totals[0]} | {totals[1]} | {totals[2]} | {totals[3]} |")


if __name__ == "__main__":
    main()
