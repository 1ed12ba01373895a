#!/usr/bin/env python3
"""Plays a MusicXML fixture whose notes carry an "attack" (a note played
before or after its beat) through cavelo-trace and cavelo-render, and checks
that each note with an attack starts that long before or after its beat: in
the trace and in the rendered sound, to within one 5 ms processing chunk.

The beats are where the notes without an attack start (a straight line
through them, one quarter apart): the whole score sounds later by the longest
lead, so only the distances tell. The fixture's notes have pitches far apart,
so each note's start is read from the energy at its own pitch in the render.

usage: check_early_notes.py CAVELO-TRACE CAVELO-RENDER FIXTURE OUTFOLDER"""
import math
import os
import subprocess
import sys
import wave
import xml.etree.ElementTree as ElementTree
from array import array

RATE = 44100
CHUNK_MS = 220 * 1000.0 / RATE  # one processing chunk at 44100 Hz
STEPS = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
WINDOW_MS = 30.0  # wide enough to tell the fixture's pitches apart
HOP_MS = 0.5
SEARCH_MS = 80.0


def fixture_notes(path):
    """[(midi pitch, beat in quarters, attack in ms)] and the tempo."""
    root = ElementTree.parse(path).getroot()
    divisions, tempo, at, notes = 1, 120.0, 0, []
    for measure in root.iter('measure'):
        for element in measure:
            if element.tag == 'attributes' and element.find('divisions') is not None:
                divisions = int(element.find('divisions').text)
            elif element.tag == 'direction' and element.find('sound') is not None:
                tempo = float(element.find('sound').get('tempo', tempo))
            elif element.tag == 'note':
                duration = int(element.find('duration').text)
                pitch = element.find('pitch')
                if pitch is not None:
                    midi = 12 * (int(pitch.find('octave').text) + 1) + STEPS[pitch.find('step').text]
                    attack = float(element.get('attack', 0)) / divisions * 60000.0 / tempo
                    notes.append((midi, at / divisions, attack))
                at += duration
    return notes, tempo


def beat_line(starts, notes):
    """Least squares through the notes without an attack: ms = a + b x beat."""
    points = [(beat, starts[pitch]) for pitch, beat, attack in notes if attack == 0]
    n = len(points)
    mean_x = sum(x for x, _ in points) / n
    mean_y = sum(y for _, y in points) / n
    b = sum((x - mean_x) * (y - mean_y) for x, y in points) / sum((x - mean_x) ** 2 for x, _ in points)
    return lambda beat: mean_y + b * (beat - mean_x)


def check(name, starts, notes, tolerance):
    line = beat_line(starts, notes)
    failed = 0
    for pitch, beat, attack in notes:
        off = starts[pitch] - line(beat)
        ok = abs(off - attack) <= tolerance
        print('%s: pitch %d beat %.2f starts %+.1f ms from its beat (attack %+.1f ms)%s'
              % (name, pitch, beat, off, attack, '' if ok else '  <-- off by more than %.1f ms' % tolerance))
        failed += not ok
    return failed


def level(samples, start, count, hz):
    """The energy at hz over samples[start:start + count] (Goertzel)."""
    k = 2.0 * math.cos(2.0 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for i in range(max(0, start), min(len(samples), start + count)):
        s1, s2 = samples[i] + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def render_starts(samples, notes, guesses):
    """Each note's start: where the energy at its pitch first reaches half
    its peak near the trace's start (the same rise for every note)."""
    starts = {}
    window = int(WINDOW_MS * RATE / 1000)
    for pitch, _, _ in notes:
        hz = 440.0 * 2 ** ((pitch - 69) / 12.0)
        times = [guesses[pitch] - SEARCH_MS + i * HOP_MS for i in range(int(2 * SEARCH_MS / HOP_MS))]
        levels = [level(samples, int(t * RATE / 1000) - window, window, hz) for t in times]
        peak = max(levels)
        first = next(i for i, v in enumerate(levels) if v >= peak / 2)
        starts[pitch] = times[first]
    return starts


def main(trace_tool, render_tool, fixture, folder):
    os.makedirs(folder, exist_ok=True)
    notes, tempo = fixture_notes(fixture)
    if len({p for p, _, _ in notes}) != len(notes) or sum(a == 0 for _, _, a in notes) < 2:
        print('the fixture needs notes of different pitches, two of them without an attack')
        return 1
    trace = subprocess.run([trace_tool, fixture], capture_output=True, text=True, timeout=120)
    if trace.returncode != 0:
        print('cavelo-trace failed:', trace.stderr)
        return 1
    starts = {}
    for line in trace.stdout.splitlines():
        fields = line.split()
        if len(fields) == 5 and fields[2] == 'on' and int(fields[3]) not in starts:
            starts[int(fields[3])] = int(fields[0]) * CHUNK_MS
    if set(starts) != {p for p, _, _ in notes}:
        print('the trace starts pitches', sorted(starts))
        return 1
    failed = check('trace', starts, notes, CHUNK_MS)
    out = os.path.join(folder, 'early_notes.wav')
    render = subprocess.run([render_tool, fixture, '-o', out, '--sine', '--dry', '--rate', str(RATE)],
                            capture_output=True, text=True, timeout=120)
    if render.returncode != 0:
        print('cavelo-render failed:', render.stderr)
        return 1
    with wave.open(out, 'rb') as w:
        frames = array('h', w.readframes(w.getnframes()))
    left = frames[0::2]
    failed += check('render', render_starts(left, notes, starts), notes, CHUNK_MS + HOP_MS)
    return 1 if failed else 0


if __name__ == '__main__':
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
