#!/usr/bin/python3
"""Checks the level what-if's sum: the part is moved by its amplitude in
decibels, the louder way for a positive shift, only where it sounds,
and a window counts when its centroid is within 20 % of the other's;
the squared volumes go to our file only."""
import os
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import level_whatif  # noqa: E402
from fidelity_bench import fidelity  # noqa: E402

RATE = fidelity.RATE


def tone(hz, amplitude, seconds):
    t = np.arange(int(seconds * RATE)) / RATE
    x = amplitude * np.sin(2 * np.pi * hz * t)
    return np.stack([x, x], axis=1)


class LevelWhatIf(unittest.TestCase):
    def test_a_part_moved_to_the_others_level_matches_it(self):
        # Ours: a low tone and a bright part 6 dB softer than theirs.
        part = tone(4000, 0.05, 4)
        whole = tone(200, 0.1, 4) + part
        theirs = tone(200, 0.1, 4) + tone(4000, 0.1, 4)
        cases = [  # shift dB, % of windows within 20 %
            (0.0, 0.0),
            (20 * np.log10(2), 100.0),  # the part at theirs: the same sound
            (5.0, 100.0),   # centroid 0.90 of theirs
            (4.3, 100.0),   # 0.82: within a fifth of theirs, not of ours
            (4.0, 0.0),     # 0.79
            (3.0, 0.0),     # 0.70: a shift taken in power would reach theirs here
            (-6.0, 0.0),    # softer, further off
        ]
        for db, want in cases:
            with self.subTest(db=db):
                got, windows = level_whatif.within_percent(level_whatif.shifted(whole, part, db), theirs)
                self.assertEqual(windows, 4)
                self.assertAlmostEqual(got, want)

    def test_a_part_that_ends_sooner_leaves_the_rest_of_the_whole_alone(self):
        part = tone(4000, 0.05, 2)
        whole = np.concatenate([tone(200, 0.1, 2) + part, tone(200, 0.1, 1)])
        out = level_whatif.shifted(whole, part, 20 * np.log10(2))
        self.assertEqual(len(out), 3 * RATE)
        self.assertTrue(np.allclose(out[2 * RATE:], whole[2 * RATE:]))
        self.assertTrue(np.allclose(out[:2 * RATE], tone(200, 0.1, 2) + 2 * part))

    def test_windows_either_player_leaves_quiet_are_not_counted(self):
        loud, silent = tone(1000, 0.1, 3), np.zeros((3 * RATE, 2))
        theirs = np.concatenate([tone(1000, 0.1, 2), silent[:RATE]])
        got, windows = level_whatif.within_percent(loud, theirs)
        self.assertEqual((got, windows), (100.0, 2))
        self.assertEqual(level_whatif.within_percent(silent, theirs)[1], 0)

    def test_squared_volumes_go_to_our_file_only(self):
        events = [(0.0, [0xB0, 7, 100]), (0.0, [0xB0, 10, 30])]
        fidelity.note(events, 0.0, 1.0, 60, 90, channel=0, program=0)

        def values(path, number):
            tracks = fidelity.read_smf(open(path, 'rb').read())[2]
            return [d[1] for ev in tracks for _, st, d in ev if st & 0xF0 == 0xB0 and d[0] == number]
        with tempfile.TemporaryDirectory() as tmp:
            song = os.path.join(tmp, 'song.mid')
            with open(song, 'wb') as f:
                f.write(fidelity.midi_file(events, 2.0))
            cases = [  # squared, ours' CC7, FluidSynth's CC7
                (False, [100], [100]),
                (True, [79], [100]),
            ]
            for squared, ours, theirs in cases:
                with self.subTest(squared=squared):
                    mine, file = level_whatif.players_files(song, squared, tmp)
                    self.assertEqual((values(mine, 7), values(file, 7)), (ours, theirs))
                    self.assertEqual(values(mine, 10), [30])


if __name__ == '__main__':
    unittest.main()
