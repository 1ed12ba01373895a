#!/usr/bin/env python3
"""Closed-set word recognition of a song of common English words: a
MusicXML song of 40 one-syllable words, each a half note (C4 to G4 in
turn) followed by a half rest at 100 beats a minute, marked English, is
rendered with cavelo-render and its sung track kept; each word's span is
given to pocketsphinx (the US English model) with a grammar that allows
exactly one of the song's 40 words. The same is done with espeak-ng
speaking each word, and with espeak-ng's words set to the song's notes
(each spoken word pitch-shifted by sox to its note and fitted to its
length). Prints the share of words recognised for each.

word_recognition.py BUILD_APP_FOLDER"""
import math
import os
import subprocess
import sys
import tempfile
import wave
from array import array

WORDS = ('love heart night day sun moon star sky rain home road light dream time life song sing dance fire sea '
         'wind tree rose eyes hand kiss cry smile sweet cold warm blue gold free run fly stay come go know').split()
STEPS = [('C', 0, 60), ('D', 0, 62), ('E', 0, 64), ('F', 0, 65), ('G', 0, 67)]
BEAT = 0.6  # seconds at 100 beats a minute
MODEL = '/usr/share/pocketsphinx/model/en-us'


def song():
    measures = []
    for i, w in enumerate(WORDS):
        step, _, _ = STEPS[i % len(STEPS)]
        measures.append(
            '<measure number="%d">%s<note><pitch><step>%s</step><octave>4</octave></pitch><duration>2</duration>'
            '<voice>1</voice><type>half</type><lyric number="1"><syllabic>single</syllabic>'
            '<text xml:lang="en">%s</text></lyric></note><note><rest/><duration>2</duration><voice>1</voice>'
            '<type>half</type></note></measure>' %
            (i + 1, '<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>'
             '<clef><sign>G</sign><line>2</line></clef></attributes><sound tempo="100"/>' if i == 0 else '', step, w))
    return ('<?xml version="1.0" encoding="UTF-8"?><score-partwise version="4.0"><part-list><score-part id="P1">'
            '<part-name>Voice</part-name></score-part></part-list><part id="P1">' + ''.join(measures) +
            '</part></score-partwise>')


def recognise(path, grammar, work):
    resampled = os.path.join(work, 'seg16.wav')
    subprocess.run(['sox', path, '-r', '16000', '-c', '1', '-b', '16', resampled], check=True, capture_output=True)
    run = subprocess.run(['pocketsphinx_continuous', '-hmm', os.path.join(MODEL, 'en-us'), '-dict',
                          os.path.join(MODEL, 'cmudict-en-us.dict'), '-jsgf', grammar, '-infile', resampled,
                          '-logfn', '/dev/null'], capture_output=True, text=True)
    return run.stdout.strip().split()


def score(name, heard):
    right = sum(1 for w, h in zip(WORDS, heard) if h and h[0] == w)
    print('%-42s %2d of %d words (%.1f %%)' % (name, right, len(WORDS), 100.0 * right / len(WORDS)))
    print('   heard: ' + ' '.join('%s/%s' % (w, h[0] if h else '-') for w, h in zip(WORDS, heard) if not h or h[0] != w))


def main(app):
    env = dict(os.environ, SDL_AUDIODRIVER='dummy', ASAN_OPTIONS='detect_leaks=0')
    with tempfile.TemporaryDirectory() as work:
        grammar = os.path.join(work, 'words.gram')
        open(grammar, 'w').write('#JSGF V1.0;\ngrammar words;\npublic <word> = %s;\n' % ' | '.join(WORDS))
        path = os.path.join(work, 'song.musicxml')
        open(path, 'w').write(song())
        subprocess.run([os.path.join(app, 'cavelo-render'), path, '-o', os.path.join(work, 'mix.wav'), '--sine',
                        '--chant-tracks', work], check=True, env=env, capture_output=True)
        with wave.open(os.path.join(work, 'chant-1.wav')) as w:
            rate = w.getframerate()
            sung = array('h', w.readframes(w.getnframes()))
        heard = []
        for i in range(len(WORDS)):
            start, end = (4 * i * BEAT - 0.15), (4 * i + 2) * BEAT + 0.25
            segment = sung[max(0, int(start * rate)):int(end * rate)]
            seg = os.path.join(work, 'seg.wav')
            with wave.open(seg, 'wb') as out:
                out.setnchannels(1), out.setsampwidth(2), out.setframerate(rate)
                out.writeframes(segment.tobytes())
            heard.append(recognise(seg, grammar, work))
        score('ours, sung', heard)
        spoken, fitted = [], []
        for i, w in enumerate(WORDS):
            said = os.path.join(work, 'said.wav')
            subprocess.run(['espeak-ng', '-v', 'en-us', '-w', said, w], check=True, capture_output=True)
            spoken.append(recognise(said, grammar, work))
            # Set to the note: espeak-ng's pitch is about 118 Hz for en-us;
            # shifted to the note and stretched to the note's length.
            midi = STEPS[i % len(STEPS)][2]
            cents = 1200 * math.log2(440.0 * 2 ** ((midi - 69) / 12.0) / 118.0)
            with wave.open(said) as r:
                length = r.getnframes() / r.getframerate()
            tempo = max(0.2, min(5.0, length / (2 * BEAT)))
            noted = os.path.join(work, 'noted.wav')
            subprocess.run(['sox', said, noted, 'pitch', '%d' % cents, 'tempo', '-s', '%.3f' % tempo], check=True,
                           capture_output=True)
            fitted.append(recognise(noted, grammar, work))
        score('espeak-ng, spoken', spoken)
        score('espeak-ng, set to the notes (sox)', fitted)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
