#!/usr/bin/python3
"""Checks the stage what-if: the squared volumes go to ours only, the
centred pans to both players, each configuration's flags to its own render
only, and the controller rewrites touch nothing else."""
import os
import sys
import tempfile
import unittest
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stage_costs  # noqa: E402
from fidelity_bench import centred_pans, fidelity, squared_volumes  # noqa: E402

RATE = fidelity.RATE
SECONDS = 3


def controllers(path):
    """{(channel, controller): [values]} of a MIDI file."""
    _, _, tracks = fidelity.read_smf(open(path, 'rb').read())
    out = {}
    for ev in tracks:
        for _, st, d in ev:
            if st & 0xF0 == 0xB0:
                out.setdefault((st & 0x0F, d[0]), []).append(d[1])
    return out


def write_tones(path, tones):
    """A stereo 16-bit WAV of SECONDS of the (Hz, amplitude) tones."""
    t = np.arange(SECONDS * RATE) / RATE
    x = sum(a * np.sin(2 * np.pi * hz * t) for hz, a in tones)
    pcm = np.round(np.stack([x, x], axis=1) * 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


# Made-up players whose brightness follows the controllers: a 4 kHz part at
# the channel's volume (theirs on a square law, ours linear), an 8 kHz part
# while panned off the middle (ours half as loud), and ours adds a 1 kHz
# part unless told --no-extra. Only with the volumes squared for ours, the
# pans centred for both and --no-extra do the two sound alike.
def fake_fluid(mid, wav):
    cc = controllers(mid)
    volume, pan = cc[(0, 7)][0] / 127, cc[(0, 10)][0]
    write_tones(wav, [(200, 0.1), (4000, 0.1 * volume ** 2)] + ([(8000, 0.1)] if pan != 64 else []))
    return 0


def fake_ours(mid, wav, args):
    cc = controllers(mid)
    volume, pan = cc[(0, 7)][0] / 127, cc[(0, 10)][0]
    write_tones(wav, [(200, 0.1), (4000, 0.1 * volume)] + ([(8000, 0.05)] if pan != 64 else [])
                + ([] if '--no-extra' in args else [(1000, 0.1)]))
    return 0


def song():
    events = [(0.0, [0xB0, 7, 64]), (0.0, [0xB0, 10, 20])]
    fidelity.note(events, 0.0, SECONDS, 60, 100, channel=0, program=0)
    return fidelity.midi_file(events, SECONDS)


class StageCosts(unittest.TestCase):
    def test_each_configuration_changes_only_what_it_names_and_for_whom(self):
        cases = [  # configuration, % of windows within 20 %
            ('all=square,centre,--no-extra', 100.0),
            ('plain=', 0.0),
            ('nosquare=centre,--no-extra', 0.0),   # our linear law left: twice theirs at 4 kHz
            ('nocentre=square,--no-extra', 0.0),   # the pan parts differ
            ('noflag=square,centre', 0.0),         # our extra part left
        ]
        configs = [stage_costs.parse_config(t) for t, _ in cases]
        with tempfile.TemporaryDirectory() as tmp:
            scores = stage_costs.score_file(song(), configs, fake_ours, fake_fluid, tmp)
            self.assertEqual(sorted(os.listdir(tmp)), ['fluid0.mid', 'fluid1.mid', 'ours.mid'])
        for (text, want), c in zip(cases, configs):
            with self.subTest(config=text):
                self.assertEqual(scores[c.name], (want, SECONDS))

    def test_a_failed_render_leaves_its_configuration_out(self):
        configs = [stage_costs.parse_config(t) for t in ('a=square,centre,--no-extra', 'b=--broken')]
        ours = lambda mid, wav, args: 1 if '--broken' in args else fake_ours(mid, wav, args)  # noqa: E731
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(stage_costs.score_file(song(), configs, ours, fake_fluid, tmp), {'a': (100.0, SECONDS)})
            self.assertEqual(stage_costs.score_file(song(), configs, ours, lambda mid, wav: 1, tmp), {})

    def test_the_rewrites_touch_only_their_controller(self):
        events = [(0.0, [0xB0 | ch, number, value]) for ch in (0, 9) for number, value in
                  ((7, 0), (7, 1), (7, 64), (7, 100), (7, 127), (10, 0), (10, 127), (11, 90))]
        fidelity.note(events, 0.0, 1.0, 60, 100, channel=0, program=5)
        data = fidelity.midi_file(events, 2.0)
        cases = [  # rewrite, {controller: values on each channel}
            (squared_volumes, {7: [0, 1, 32, 79, 127], 10: [0, 127], 11: [90]}),
            (centred_pans, {7: [0, 1, 64, 100, 127], 10: [64, 64], 11: [90]}),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'song.mid')
            for rewrite, want in cases:
                with self.subTest(rewrite=rewrite.__name__):
                    with open(path, 'wb') as f:
                        f.write(rewrite(data))
                    self.assertEqual(controllers(path), {(ch, n): v for ch in (0, 9) for n, v in want.items()})
                    notes = [(st, d) for ev in fidelity.read_smf(open(path, 'rb').read())[2] for _, st, d in ev
                             if st & 0xF0 in (0x80, 0x90, 0xC0)]
                    self.assertEqual(notes, [(0xC0, bytes([5])), (0x90, bytes([60, 100])), (0x80, bytes([60, 0]))])

    def test_a_configuration_is_a_name_and_known_tokens(self):
        cases = [  # text, (square, centre, args) or None when refused
            ('d=', (False, False, ())),
            ('c=square, --no-reverb,centre,--no-widening', (True, True, ('--no-reverb', '--no-widening'))),
            ('=square', None),
            ('square', None),
            ('x=squared', None),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                if want is None:
                    with self.assertRaises(ValueError):
                        stage_costs.parse_config(text)
                else:
                    self.assertEqual(stage_costs.parse_config(text)[1:], want)


if __name__ == '__main__':
    unittest.main()
