#!/usr/bin/python3
"""Checks the key solos' files: a key's solo keeps the file's tempo and the
channel's program and controllers, and only that key's notes, on and off;
a file midicsv cannot read is refused."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import key_solos  # noqa: E402
from fidelity_bench import fidelity  # noqa: E402


def events_of(path):
    """(kind, channel, first value, second value) of the channel events, and the tempos."""
    rows = subprocess.run(['midicsv', path], stdout=subprocess.PIPE, check=True).stdout.decode('latin-1').splitlines()
    out = []
    for row in rows:
        f = [c.strip() for c in row.split(',')]
        if f[2] == 'Tempo':
            out.append(('Tempo', int(f[3])))
        elif f[2] in ('Note_on_c', 'Note_off_c', 'Control_c'):
            out.append((f[2], int(f[3]), int(f[4]), int(f[5])))
        elif f[2] == 'Program_c':
            out.append((f[2], int(f[3]), int(f[4])))
    return out


class KeySolos(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='key-solos-test-')
        events = [(0.0, [0xB9, 10, 29]), (0.0, [0xB0, 7, 90])]
        fidelity.note(events, 0.0, 0.1, 36, 100, channel=9, program=0)
        fidelity.note(events, 0.5, 0.1, 69, 93, channel=9)
        fidelity.note(events, 1.0, 0.1, 69, 95, channel=9)
        fidelity.note(events, 0.5, 0.5, 60, 80, channel=0, program=5)
        self.mid = os.path.join(self.dir, 'song.mid')
        with open(self.mid, 'wb') as f:
            f.write(fidelity.midi_file(events, 2.0))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_solo_keeps_its_channels_settings_and_only_its_keys(self):
        cases = [  # keys asked, the notes (key, velocity) the solo keeps
            ({69}, [(69, 93), (69, 95)]),
            ({36}, [(36, 100)]),
            (None, [(36, 100), (69, 93), (69, 95)]),
            ({50}, []),
        ]
        for keys, kept in cases:
            with self.subTest(keys=keys):
                out = os.path.join(self.dir, 'solo.mid')
                key_solos.write_mid(key_solos.channel_rows(self.mid, 9, keys), out)
                got = events_of(out)
                self.assertIn(('Tempo', 1000000), got)
                self.assertIn(('Program_c', 9, 0), got)
                self.assertIn(('Control_c', 9, 10, 29), got)
                # The other channel is gone, settings and notes.
                self.assertFalse([e for e in got if len(e) > 2 and e[1] == 0], got)
                ons = [(e[2], e[3]) for e in got if e[0] == 'Note_on_c' and e[3] > 0]
                offs = [e[2] for e in got if e[0] == 'Note_off_c' or (e[0] == 'Note_on_c' and e[3] == 0)]
                self.assertEqual(ons, kept)
                self.assertEqual(sorted(offs), sorted(k for k, _ in kept))

    def test_the_keys_are_counted_by_their_note_ons(self):
        counts = key_solos.played_keys(key_solos.channel_rows(self.mid, 9, None))
        self.assertEqual(counts, {36: 1, 69: 2})

    def test_a_file_that_is_no_midi_is_refused(self):
        bad = os.path.join(self.dir, 'bad.mid')
        with open(bad, 'wb') as f:
            f.write(b'MThd\x00\x00')
        with self.assertRaises(ValueError):
            key_solos.channel_rows(bad, 9, None)


if __name__ == '__main__':
    unittest.main()
