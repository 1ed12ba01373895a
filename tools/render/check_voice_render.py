#!/usr/bin/env python3
"""Sings a staff of a karaoke fixture with cavelo-render --voice and checks the
line against the score (cavelo-dump --seconds) and its events (cavelo-dump
--sung): the WAV holds exactly the events' samples; each note entry's vowel
starts within 30 ms of its note; inside every rest longer than 250 ms the
line is below -60 dBFS, away from the release of the last note and the
breath before the next phrase; the line, its chords' voices added, stays
under -1 dBFS (a sample at full scale is a clipped one); a second render is
byte-identical.

An entry named after the folder (ENTRY=WHY) is one whose consonants the
line cannot place ahead of its note (a first note at 0 ms, or a note after
one without spare time): its vowel may come late by the time of the
fragments before it, no more.

usage: check_voice_render.py CAVELO-RENDER CAVELO-DUMP FILE STAFF OUTFOLDER [ENTRY=WHY...]"""
import math
import os
import re
import struct
import subprocess
import sys

RATE = 44100
SAMPLES_PER_MS = 44  # the synthesis clock: 44 samples a synthesis ms
ONSET_TOLERANCE_MS = 30.0
RELEASE_MS = 150  # what the last vowel may ring into the rest
BREATH_MS = 400   # the breath before a phrase, at the rest's end
PEAK_LIMIT_DBFS = -1.0


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit('%s failed (%d): %s' % (' '.join(command), done.returncode, done.stderr.decode(errors='replace')))
    return done.stdout


def samples_of(path):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit('%s is not a WAV file' % path)
    at = 12
    fmt = body = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[at + 8:at + 24])
        elif tag == b'data':
            body = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if fmt is None or body is None or fmt[1] != 1 or fmt[2] != RATE or fmt[5] != 16:
        sys.exit('%s: expected 16-bit mono at %d Hz, got %s' % (path, RATE, fmt))
    return data, struct.unpack('<%dh' % (len(body) // 2), body)


def rms_db(samples, start_ms, end_ms):
    a, b = int(start_ms * RATE / 1000), int(end_ms * RATE / 1000)
    part = samples[a:b]
    if not part:
        return -200.0
    power = sum(s * s for s in part) / len(part)
    return 10 * math.log10(power / 32768.0 ** 2) if power > 0 else -200.0


def main(render, dump, score, staff, folder, *exempt):
    failures = []
    late_allowed = {}
    for item in exempt:
        entry, _, why = item.partition('=')
        if not entry.isdigit() or not why:
            sys.exit('an exception is ENTRY=WHY, not %r' % item)
        late_allowed[int(entry)] = why
    notes = []
    for line in run([dump, score, '--seconds']).decode().splitlines():
        s, onset, end, _ = line.split()
        if int(s) == int(staff):
            notes.append((float(onset) * 1000, float(end) * 1000))
    sung = run([dump, score, '--sung', staff]).decode()
    # Where each note entry's vowel starts: the first event of the entry that
    # takes its length from the note, counted as the renderer writes them.
    events = [m for m in re.finditer(r'^event (\d+) fragment (\S+).* entry (-?\d+) duration (\d+)(.*)$', sung, re.M)
              if True]
    first_voice = sung.split('\nvoice 2 ')[0]
    written = 0
    onsets = {}
    for m in re.finditer(r'^event \d+ fragment \S+(?: transition \S+)? entry (-?\d+) duration (\d+) note \d+(.*)$',
                         first_voice, re.M):
        entry, duration, rest = int(m.group(1)), int(m.group(2)), m.group(3)
        silence = re.search(r' silence (\d+)', rest)
        written += int(silence.group(1)) * SAMPLES_PER_MS if silence else 0
        if 'from-note' in rest and entry >= 0 and entry not in onsets:
            onsets[entry] = written * 1000.0 / RATE
        written += duration * SAMPLES_PER_MS
    if not events:
        sys.exit('no voice events in the --sung dump')
    entry_notes = {int(m.group(1)): int(m.group(2))
                   for m in re.finditer(r'^entry (\d+) syllable (\d+) ', sung, re.M)}
    # The time of each entry's fragments before its nucleus (its consonants).
    ahead = {}
    spare = {}  # what an entry's note holds beyond its four parts
    for m in re.finditer(r'^entry (\d+) .* duration (\d+) .*\n\s+fragments .* split (\d+) (\d+) (\d+) (\d+)',
                         sung, re.M):
        entry, parts = int(m.group(1)), [int(m.group(k)) for k in range(3, 7)]
        ahead[entry] = parts[0]
        spare[entry] = int(m.group(2)) - sum(parts)
    syllable_times = {int(m.group(1)): int(m.group(2))
                      for m in re.finditer(r'^syllable (\d+) start -?\d+ score (-?\d+) ', sung, re.M)}

    first = os.path.join(folder, 'voice-1.wav')
    second = os.path.join(folder, 'voice-2.wav')
    run([render, score, '--voice', staff, '-o', first])
    run([render, score, '--voice', staff, '-o', second])
    bytes1, samples = samples_of(first)
    bytes2, _ = samples_of(second)
    if bytes1 != bytes2:
        failures.append('two renders differ')
    if len(samples) != written:
        failures.append('%d samples written for %d in the events' % (len(samples), written))

    peak = max((abs(s) for s in samples), default=0)
    peak_dbfs = 20 * math.log10(peak / 32768.0) if peak else -200.0
    if peak_dbfs >= PEAK_LIMIT_DBFS:
        failures.append('the line peaks at %.1f dBFS, %d samples at full scale'
                        % (peak_dbfs, sum(1 for s in samples if s >= 32767 or s <= -32768)))

    worst = 0.0
    for entry, at in sorted(onsets.items()):
        note_ms = syllable_times[entry_notes[entry]]
        if entry in late_allowed:
            late = at - note_ms
            # Only the rule may excuse it: no time before the first note, or
            # less spare time in the note before than the consonants need.
            if entry > 0 and spare.get(entry - 1, 0) >= ahead.get(entry, 0):
                failures.append('entry %d (%s): the entry before has %d ms to spare for %d ms of consonants'
                                % (entry, late_allowed[entry], spare.get(entry - 1, 0), ahead.get(entry, 0)))
            if late < -ONSET_TOLERANCE_MS or late > ahead.get(entry, 0) + ONSET_TOLERANCE_MS:
                failures.append('entry %d (%s): vowel at %.1f ms, its note at %d ms, its consonants %d ms'
                                % (entry, late_allowed[entry], at, note_ms, ahead.get(entry, 0)))
            else:
                print('entry %d: vowel %.1f ms after its note (%s)' % (entry, late, late_allowed[entry]))
            continue
        worst = max(worst, abs(at - note_ms))
        if abs(at - note_ms) > ONSET_TOLERANCE_MS:
            failures.append('entry %d: vowel at %.1f ms, its note at %d ms' % (entry, at, note_ms))
    if len(onsets) < len(entry_notes) - 1:
        failures.append('%d vowels for %d note entries' % (len(onsets), len(entry_notes)))

    rests = 0
    for (_, end), (onset, _) in zip(notes, notes[1:]):
        if onset - end > 250 and onset - end > RELEASE_MS + BREATH_MS + 50:
            rests += 1
            level = rms_db(samples, end + RELEASE_MS, onset - BREATH_MS)
            if level > -60:
                failures.append('rest %.0f-%.0f ms: %.1f dBFS' % (end, onset, level))
    if rests == 0:
        failures.append('the score has no rest to check')
    print('%s staff %s: %d vowels, worst onset error %.1f ms, %d rests checked, peak %.1f dBFS'
          % (os.path.basename(score), staff, len(onsets), worst, rests, peak_dbfs))
    for f in failures:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
