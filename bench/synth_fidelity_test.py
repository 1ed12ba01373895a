#!/usr/bin/python3
"""Checks the fidelity bench's cut of a file's last seconds: what sounds and
what is set at the cut is kept, what ended before it is not, and each track
ends where it did; and its onset match, which pairs a file's note with the
traced notes of its own channel."""

import importlib.machinery
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
_loader = importlib.machinery.SourceFileLoader('synth_fidelity', os.path.join(HERE, 'synth_fidelity'))
_spec = importlib.util.spec_from_loader('synth_fidelity', _loader)
bench = importlib.util.module_from_spec(_spec)
_loader.exec_module(bench)

DIVISION = 100  # ticks a quarter; at the default 120 bpm, 200 ticks a second
TEMPO_60 = (0xFF, bytes([0x51, 0x0F, 0x42, 0x40]))  # one quarter a second


def on(tick, key, velocity=100, channel=0):
    return (tick, 0x90 | channel, bytes([key, velocity]))


def off(tick, key, channel=0):
    return (tick, 0x80 | channel, bytes([key, 0]))


def end(tick):
    return (tick, 0xFF, bytes([0x2F]))


def cut(tracks, seconds, channel=None, path='in.mid'):
    import tempfile
    tracks = [sorted(track, key=lambda e: e[0]) for track in tracks]
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, path)
        with open(mid, 'wb') as f:
            f.write(bench.write_smf(1, DIVISION, tracks))
        data = bench.file_tail(mid, seconds, channel)
    if data is None:
        return None
    _, division, got = bench.read_smf(data)
    assert division == DIVISION
    return [[e for e in track if not (e[1] == 0xFF and e[2][:1] == b'\x2F')] for track in got]


def notes(track):
    return [(t, st, d[0], d[1]) for t, st, d in track if st & 0xF0 in (0x80, 0x90)]


def track_end(track):
    return max(t for t, st, d in track if st == 0xFF and d[:1] == b'\x01')


class FileTail(unittest.TestCase):
    def test_notes_at_the_cut(self):
        # 10 s at 200 ticks a second; the last 4 s start at tick 1200.
        track = [
            (0, 0xC0, bytes([17])),
            on(100, 60), off(300, 60),             # over before the cut: gone
            on(1000, 62, 90), off(1500, 62),       # held across the cut: starts there
            on(1100, 64, 80), on(1150, 64, 70),    # the same key twice, one ended before the cut
            off(1180, 64),
            on(1200, 65), off(1400, 65),           # at the cut: kept as it is
            off(1600, 64),
            on(1900, 67), off(1950, 67),
            end(2000),
        ]
        got = cut([track], 4)[0]
        self.assertEqual(notes(got), [
            (0, 0x90, 62, 90), (0, 0x90, 64, 70),
            (0, 0x90, 65, 100), (200, 0x80, 65, 0), (300, 0x80, 62, 0), (400, 0x80, 64, 0),
            (700, 0x90, 67, 100), (750, 0x80, 67, 0)])
        self.assertEqual(track_end(got), 800)

    def test_settings_before_the_cut_are_moved_onto_it_in_order(self):
        track = [(0, 0xC0, bytes([5])), (10, 0xB0, bytes([7, 100])), (500, 0xC0, bytes([17])),
                 (600, 0xB0, bytes([7, 40])), on(1500, 60), off(1600, 60), end(2000)]
        got = cut([track], 4)[0]
        self.assertEqual([(t, st, bytes(d)) for t, st, d in got if st & 0xF0 in (0xB0, 0xC0)],
                         [(0, 0xC0, bytes([5])), (0, 0xB0, bytes([7, 100])), (0, 0xC0, bytes([17])),
                          (0, 0xB0, bytes([7, 40]))])
        self.assertEqual(notes(got), [(300, 0x90, 60, 100), (400, 0x80, 60, 0)])

    def test_each_track_keeps_its_end_and_the_cut_follows_the_tempo(self):
        # 2 s at 120 bpm (400 ticks), then one quarter a second: the file lasts
        # 2 + 6 = 8 s to tick 1000; its last 3 s start at tick 700.
        tempo = [(0, 0xFF, bytes([0x51, 0x07, 0xA1, 0x20])), (400, 0xFF, TEMPO_60[1]), end(1000)]
        first = [on(650, 60), off(720, 60), end(900)]
        second = [on(800, 61, 50, 3), off(850, 61, 3), end(1000)]
        got = cut([tempo, first, second], 3)
        self.assertEqual(notes(got[1]), [(0, 0x90, 60, 100), (20, 0x80, 60, 0)])
        self.assertEqual(notes(got[2]), [(100, 0x93, 61, 50), (150, 0x83, 61, 0)])
        self.assertEqual([track_end(t) for t in got], [300, 200, 300])
        self.assertEqual([t for t, st, d in got[0] if st == 0xFF and d[:1] == b'\x51'], [0, 0])

    def test_one_channel_alone(self):
        track = [(0, 0xB1, bytes([7, 90])), on(1300, 60, 100, 0), off(1400, 60, 0),
                 on(1300, 48, 100, 1), off(1400, 48, 1), end(2000)]
        got = cut([track], 4, channel=1)[0]
        self.assertEqual(notes(got), [(100, 0x91, 48, 100), (200, 0x81, 48, 0)])
        self.assertIn((0, 0xB1, bytes([7, 90])), [(t, st, bytes(d)) for t, st, d in got])

    def test_a_file_shorter_than_the_cut(self):
        self.assertIsNone(cut([[on(0, 60), off(100, 60), end(400)]], 4))


class OnsetMatch(unittest.TestCase):
    def test_a_doubling_on_another_channel_does_not_hide_a_late_note(self):
        wanted = [(1.0, 0, 60), (1.0, 1, 60), (2.0, 9, 38)]
        # Channel 1's note is 80 ms late; channel 0 plays the same key on time.
        # The drum reaches the trace under the kit's own key.
        got = [(1.0, 0, 60), (1.08, 1, 60), (2.0, 9, 40)]
        diffs, missing, per_channel = bench.match_onsets(wanted, got)
        self.assertTrue(per_channel)
        self.assertEqual(missing, 0)
        self.assertEqual([round(d, 3) for d in diffs], [0.0, 0.08, 0.0])
        # Without channels (an older trace tool) the doubling hides it.
        diffs, _, per_channel = bench.match_onsets(wanted, [(t, None, k) for t, _, k in got])
        self.assertFalse(per_channel)
        self.assertEqual([round(d, 3) for d in diffs], [0.0, 0.0, 0.0])

    def test_a_channel_that_plays_nothing_leaves_its_notes_unmatched(self):
        wanted = [(1.0, 0, 60), (1.0, 2, 48)]
        diffs, missing, _ = bench.match_onsets(wanted, [(1.0, 0, 60), (1.0, 0, 48)])
        self.assertEqual((len(diffs), missing), (1, 1))


if __name__ == '__main__':
    unittest.main()
