#!/usr/bin/python3
"""Checks the preset solos: each key of the run sounds alone for the held
time at the velocity, a second of silence after it, the program set before
the first, and the command refuses what would write a broken file."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import preset_solos  # noqa: E402
from fidelity_bench import fidelity  # noqa: E402


def timed(data):
    """(seconds, status, bytes) of every event of a one-track file, the
    tempo followed, to the millisecond."""
    fmt, division, tracks = fidelity.read_smf(data)
    assert fmt == 0 and len(tracks) == 1, (fmt, len(tracks))
    out, seconds, last, tempo = [], 0.0, 0, 500000
    for tick, status, body in tracks[0]:
        seconds += (tick - last) * tempo / 1e6 / division
        last = tick
        if status == 0xFF and body[0] == 0x51:
            tempo = int.from_bytes(body[1:4], 'big')
        out.append((round(seconds, 3), status, body))
    return out


class PresetSolos(unittest.TestCase):
    def test_each_key_is_held_alone_with_a_second_after_it(self):
        cases = [  # program, keys, held, velocity
            (5, [40, 45, 50], 0.5, 100),
            (127, [60], 4.0, 1),
            (0, [30, 95], 2.25, 127),
        ]
        for program, keys, held, velocity in cases:
            with self.subTest(program=program, held=held):
                events = timed(preset_solos.solo(program, keys, held, velocity))
                notes = [(t, st, b) for t, st, b in events if st != 0xFF]
                want = [(0.0, 0xC0, bytes([program]))]
                for i, key in enumerate(keys):
                    start = i * (held + 1)
                    want += [(start, 0x90, bytes([key, velocity])), (start + held, 0x80, bytes([key, 0]))]
                self.assertEqual(notes, want)
                self.assertEqual(events[-1], (len(keys) * (held + 1), 0xFF, b'\x2f'))

    def test_the_command_writes_a_file_a_program_and_refuses_broken_runs(self):
        script = os.path.join(HERE, 'preset_solos.py')
        with tempfile.TemporaryDirectory() as tmp:
            run = subprocess.run([sys.executable, script, tmp, '7', '--keys', '60:62:2', '--velocity', '200'],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            path = os.path.join(tmp, 'program007.mid')
            self.assertEqual(run.stdout.split(), [path])
            with open(path, 'rb') as f:
                ons = [b for _, st, b in timed(f.read()) if st == 0x90]
            self.assertEqual(ons, [bytes([60, 127]), bytes([62, 127])])  # the velocity kept to 127
            for args in (['128'], ['7', '--keys', '120:130:5'], ['7', '--keys', '60:50:1'],
                         ['7', '--keys', '60:70:0'], ['7', '--keys', '70:60:-1'], ['7', '--held', '0']):
                with self.subTest(args=args):
                    run = subprocess.run([sys.executable, script, tmp] + args, capture_output=True, text=True)
                    self.assertEqual(run.returncode, 2, run.stderr)
            self.assertEqual(os.listdir(tmp), ['program007.mid'])


if __name__ == '__main__':
    unittest.main()
