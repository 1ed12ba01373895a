#!/usr/bin/env python3
"""Checks that check_vowel_onsets.py hears onsets where the audio has them,
on small made-up voices, and reads the plan of a --sung dump."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_vowel_onsets as check  # noqa: E402

RATE = 44100


def voiced(formants, ms, pitch=200.0, level=8000.0):
    """A harmonic sound shaped by formant peaks (centre, bandwidth)."""
    gains = []
    for k in range(1, int(5000 / pitch)):
        f = k * pitch
        gains.append((f, sum(1.0 / (1.0 + ((f - c) / b) ** 2) for c, b in formants)))
    total = sum(g for _, g in gains)
    n = int(ms * RATE / 1000)
    return [level / total * sum(g * math.sin(2 * math.pi * f * i / RATE) for f, g in gains) for i in range(n)]


def chord(formants, ms, pitches, level=8000.0):
    """Tones sung on one vowel, each harmonic as loud as the formants make
    it whichever tone it belongs to; the first tone starts in antiphase, so
    that its harmonics and the others' that nearly coincide with them begin
    in a trough of their slow beating."""
    partials = []
    for tone, pitch in enumerate(pitches):
        for k in range(1, int(5000 / pitch)):
            f = k * pitch
            partials.append((f, sum(1.0 / (1.0 + ((f - c) / b) ** 2) for c, b in formants), math.pi if tone == 0 else 0.0))
    total = sum(g for _, g, _ in partials)
    n = int(ms * RATE / 1000)
    return [level / total * sum(g * math.sin(2 * math.pi * f * i / RATE + phase) for f, g, phase in partials)
            for i in range(n)]


NASAL = [(250.0, 80.0)]                   # an "m": its energy below 400 Hz
VOWEL_A = [(750.0, 90.0), (1250.0, 110.0)]
VOWEL_I = [(280.0, 60.0), (2300.0, 150.0)]
LIQUID = [(500.0, 90.0), (1100.0, 110.0)]  # an "l" near the vowel "a", yet not it


def onset_of(parts, before, vowel):
    samples = [int(round(x)) for part in parts for x in part]
    levels, step, window = check.frame_levels(samples, RATE)
    return check.detect_onset(levels, step, window, before, vowel)


class HeardOnsets(unittest.TestCase):
    def test_onsets_where_the_audio_turns_into_the_vowel(self):
        cases = [
            # (what sounds, the plan's span before the vowel, the plan's vowel, the onset heard)
            ([voiced(NASAL, 300), voiced(VOWEL_A, 500)], (100, 300), (300, 800), 300),
            ([voiced(VOWEL_I, 300), voiced(VOWEL_A, 500)], (100, 300), (300, 800), 300),
            # Near the vowel's spectrum is not yet the vowel: nearer it than the sound before.
            ([voiced(LIQUID, 300), voiced(VOWEL_A, 500)], (100, 300), (300, 800), 300),
            # The audio decides: its vowel 60 ms after the plan's.
            ([voiced(NASAL, 360), voiced(VOWEL_A, 440)], (100, 300), (300, 800), 360),
            ([voiced(NASAL, 260), voiced(VOWEL_A, 540)], (100, 300), (300, 800), 260),
            # After silence: where the vowel becomes loud.
            ([[0.0] * int(0.2 * RATE), voiced(VOWEL_A, 500)], None, (200, 700), 200),
            # Far into a line, the frames' times still match the samples'.
            ([[0.0] * int(12 * RATE), voiced(VOWEL_A, 400)], None, (12000, 12400), 12000),
        ]
        for parts, before, vowel, expected in cases:
            onset, _ = onset_of(parts, before, vowel)
            self.assertIsNotNone(onset, (before, vowel, expected))
            self.assertLess(abs(onset - expected), 8.0, (before, vowel, expected, onset))

    def test_a_chord_beating_slowly_is_heard_from_its_start(self):
        # 3 x 250 against 2 x 375.5 Hz at the first formant, 5 x 250 against
        # 4 x 312.25 at the second: each pair beats once a second, from a
        # trough at the vowel's start to a crest in its middle.
        beating = chord(VOWEL_A, 1000, (250.0, 375.5, 312.25))
        cases = [
            ([voiced(VOWEL_I, 300), beating], (100, 300), (300, 1300), 300),
            ([voiced(NASAL, 300), beating], (100, 300), (300, 1300), 300),
            # Late after its consonant, it is still heard where it starts.
            ([voiced(NASAL, 360), beating], (100, 300), (300, 1360), 360),
        ]
        for parts, before, vowel, expected in cases:
            samples = [int(round(x)) for part in parts for x in part]
            levels, step, window = check.frame_levels(samples, RATE)
            # The beating is there: the vowel's first 50 ms (frames wholly
            # inside it) are quieter than its middle by more than the
            # loudness allowance.
            middle = check.loudness(check.reference_of(levels, step, vowel[0], vowel[1]))
            first = int((expected + window) / step)
            start = max(check.loudness(levels[f]) for f in range(first, first + int(50 / step)))
            self.assertLess(start, middle - check.LOUD_DB, (before, expected))
            onset, _ = check.detect_onset(levels, step, window, before, vowel)
            self.assertIsNotNone(onset, (before, expected))
            # Within a frame's window: its quiet start turns from the sound
            # before a frame later than a steady vowel does.
            self.assertLess(abs(onset - expected), 10.0, (before, expected, onset))

    def test_a_vowel_going_on_has_no_onset(self):
        onset, apart = onset_of([voiced(VOWEL_A, 800)], (100, 300), (300, 800))
        self.assertIsNone(onset)
        self.assertLess(apart, check.SAME_DB)

    def test_a_soft_vowel_start_counts_once_it_is_loud(self):
        # The vowel fades in over 100 ms after silence: heard when it is
        # within LOUD_DB of its own level, not at its first faint sample.
        ramp = voiced(VOWEL_A, 600)
        n = int(0.1 * RATE)
        ramp = [x * min(1.0, i / n) ** 2 for i, x in enumerate(ramp)]
        onset, _ = onset_of([[0.0] * int(0.2 * RATE), ramp], None, (200, 800))
        self.assertGreater(onset, 230.0)
        self.assertLess(onset, 300.0)
        # After a consonant its spectrum is nearer the vowel's from the
        # fade's first samples; the loudness alone waits for the level,
        # 6 dB down 71 ms into the fade (its amplitude goes as t squared).
        for before in (NASAL, VOWEL_I):
            onset, _ = onset_of([voiced(before, 300, level=3000.0), ramp], (100, 300), (300, 900))
            self.assertLess(abs(onset - 371.0), 8.0, (before, onset))


DUMP = """staff 1 language fre-0 syllables 3 processed 3
syllable 0 start 7 score 0 duration 498 text "la " notes 1 67/90,90,90
syllable 1 start 505 score 500 duration 500 text "mi " notes 1 67/90,90,90
syllable 2 start 2000 score 2000 duration 500 text "o " notes 1 67/90,90,90
entries 3
entry 0 syllable 0 phonemes "l a" start 0 score 7 gap 0 duration 400 first voiced
    fragments l a split 70 180 0 0
entry 1 syllable 1 phonemes "m i" start 400 score 505 gap 0 duration 600 first voiced
    fragments m i split 80 180 0 0
entry 2 syllable 2 phonemes "o" start 1000 score 2000 gap 0 duration 500 first voiced
    fragments o split 0 180 0 0
voice 1 events 7
event 0 fragment l entry 0 duration 70 note 400 hz 392.00
event 1 fragment a entry 0 duration 330 note 400 from-note hz 392.00
event 2 fragment m entry 1 duration 80 note 600 hz 392.00
event 3 fragment i entry 1 duration 520 note 600 from-note hz 392.00
event 4 fragment Q entry -1 duration 20 note 0 hz 392.00
event 5 fragment Q entry -1 duration 20 note 0 silence 500 hz 392.00
event 6 fragment o entry 2 duration 500 note 500 from-note hz 392.00
voice 2 events 1
event 0 fragment e entry 0 duration 400 note 400 from-note hz 392.00
"""


class Plan(unittest.TestCase):
    def test_vowels_their_notes_and_the_sound_before(self):
        plan = check.plan_of(DUMP)
        ms = 44 / 44.1
        self.assertEqual([0, 1, 2], sorted(plan))
        self.assertEqual((0, 500, 2000), tuple(plan[e]['note'] for e in range(3)))
        self.assertEqual(('a', 'i', 'o'), tuple(plan[e]['vowel'][0] for e in range(3)))
        self.assertAlmostEqual(70 * ms, plan[0]['vowel'][1])
        self.assertAlmostEqual(480 * ms, plan[1]['vowel'][1])
        # The vowel after the silence starts after it; nothing sounds before it.
        self.assertAlmostEqual((1040 + 500) * ms, plan[2]['vowel'][1])
        self.assertIsNone(plan[2]['before'])
        self.assertEqual('m', plan[1]['before'][0])
        self.assertAlmostEqual(400 * ms, plan[1]['before'][1])
        # Spare time: what the note holds beyond its parts.
        self.assertEqual((150, 340, 320), tuple(plan[e]['spare'] for e in range(3)))
        self.assertEqual((70, 80, 0), tuple(plan[e]['ahead'] for e in range(3)))


if __name__ == '__main__':
    unittest.main()
