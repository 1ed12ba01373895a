#!/usr/bin/env python3
"""Checks the include-cycle and floor rules of tools/check_layering.py on small trees."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402


def inc(*names):
    return ''.join(f'#include "{n}"\n' for n in names)


# name -> (files under src/, cycles_left, expected problem lines that must appear,
#          expected count of problem lines; 0 means the tree passes)
CASES = {
    'a chain of headers': (
        {'lib/a.h': inc('lib/b.h'), 'lib/b.h': inc('lib/c.h'), 'lib/c.h': '',
         'lib/a.cpp': inc('lib/a.h', 'lib/c.h')},
        {}, [], 0),
    'each source includes the other header': (
        {'lib/a.h': '', 'lib/a.cpp': inc('lib/a.h', 'lib/b.h'),
         'lib/b.h': '', 'lib/b.cpp': '// b\n' + inc('lib/b.h', 'lib/a.h')},
        {}, ['lib: 2 units in include cycles, at most 0 allowed',
             '  cycle of 2 units: lib/a -> lib/b -> lib/a',
             '    lib/a.cpp:2: lib/a includes lib/b', '    lib/b.cpp:3: lib/b includes lib/a'], 4),
    'a loop of three through a subfolder': (
        {'lib/x/a.h': inc('lib/x/b.h'), 'lib/x/b.cpp': inc('lib/c.h'),
         'lib/c.cpp': inc('lib/x/a.h'), 'lib/d.h': inc('lib/x/a.h')},
        {}, ['  cycle of 3 units: lib/c -> lib/x/a -> lib/x/b -> lib/c'], 5),
    'a loop through another library is not this rule': (
        {'lib/a.cpp': inc('other/b.h'), 'other/b.cpp': inc('lib/a.h'), 'lib/a.h': ''},
        {}, [], 0),
    'system headers and the own header do not count': (
        {'lib/a.h': '#include <lib/b.h>\n', 'lib/a.cpp': inc('lib/a.h'), 'lib/b.h': inc('lib/a.h')},
        {}, [], 0),
    'a library whose cycles are left passes at its count': (
        {'lib/a.cpp': inc('lib/b.h'), 'lib/b.cpp': inc('lib/a.h')},
        {'lib': 2}, [], 0),
    'and fails when they grow': (
        {'lib/a.cpp': inc('lib/b.h'), 'lib/b.cpp': inc('lib/a.h', 'lib/c.h'), 'lib/c.cpp': inc('lib/a.h')},
        {'lib': 2}, ['lib: 3 units in include cycles, at most 2 allowed'], 4),
    'two separate cycles are both named': (
        {'lib/a.cpp': inc('lib/b.h'), 'lib/b.cpp': inc('lib/a.h'),
         'lib/c.cpp': inc('lib/d.h'), 'lib/d.cpp': inc('lib/c.h')},
        {}, ['  cycle of 2 units: lib/a -> lib/b -> lib/a',
             '  cycle of 2 units: lib/c -> lib/d -> lib/c'], 7),
}


class IncludeCycleTest(unittest.TestCase):
    def test_cases(self):
        for name, (files, left, expected, count) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                src = Path(tmp) / 'src'
                for relative, text in files.items():
                    path = src / relative
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(text)
                libraries = {p.name for p in src.iterdir()}
                problems = check_layering.cycle_problems(str(src), libraries, left)
                # The problem lines name paths under the temporary folder.
                problems = [p.replace(str(src) + '/', '') for p in problems]
                for line in expected:
                    self.assertIn(line, problems)
                self.assertEqual(count, len(problems), problems)

    def test_the_foundation_has_no_cycle_left(self):
        self.assertNotIn('foundation', check_layering.CYCLES_LEFT)


FLOORS = (
    ('top', ('app/top/',)),
    ('middle', ('app/middle/', 'app/beside')),
    ('ground', ('app/',)),
)

# name -> (files under src/, climbs left, expected problem lines that must
#          appear, expected count of problem lines; 0 means the tree passes)
FLOOR_CASES = {
    'includes one way down pass': (
        {'app/top/a.cpp': inc('app/middle/b.h', 'app/c.h', 'app/top/d.h'),
         'app/middle/b.cpp': inc('app/c.h', 'app/beside.h', 'other/x.h'), 'app/beside.cpp': inc('app/c.h')},
        set(), [], 0),
    'a lower floor including an upper one fails': (
        {'app/middle/b.cpp': inc('app/c.h', 'app/top/a.h'), 'app/top/a.h': ''},
        set(), ['app/middle/b.cpp:2: the middle floor may not include the top floor above it '
                '(app/middle/b includes app/top/a); call up through an installed table'], 1),
    'the ground floor reaching up through a header fails': (
        {'app/c.h': inc('app/beside.h'), 'app/x/y.h': inc('app/top/a.h')},
        set(), ['app/c.h:1: the ground floor may not include the middle floor above it '
                '(app/c includes app/beside); call up through an installed table',
                'app/x/y.h:1: the ground floor may not include the top floor above it '
                '(app/x/y includes app/top/a); call up through an installed table'], 2),
    'a climb left passes, another climb of the same file fails': (
        {'app/middle/b.cpp': inc('app/top/a.h', 'app/top/e.h')},
        {('app/middle/b', 'app/top/a')}, ['app/middle/b.cpp:2: the middle floor may not include the top '
                                          'floor above it (app/middle/b includes app/top/e); call up '
                                          'through an installed table'], 1),
    'a climb left that was cut is to be struck': (
        {'app/middle/b.cpp': inc('app/c.h')},
        {('app/middle/b', 'app/top/a')},
        ['app/middle/b no longer includes app/top/a: strike it from FLOOR_CLIMBS_LEFT'], 1),
}


class PlayerFloorsTest(unittest.TestCase):
    def test_cases(self):
        for name, (files, left, expected, count) in FLOOR_CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                src = Path(tmp) / 'src'
                for relative, text in files.items():
                    path = src / relative
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(text)
                problems = check_layering.floor_problems(str(src), FLOORS, left)
                problems = [p.replace(str(src) + '/', '') for p in problems]
                for line in expected:
                    self.assertIn(line, problems)
                self.assertEqual(count, len(problems), problems)

    def test_the_player_tree_keeps_its_floors(self):
        # A planted climb in a copy of the real player tree must fail.
        root = Path(__file__).resolve().parent.parent / 'src'
        with tempfile.TemporaryDirectory() as tmp:
            src = Path(tmp) / 'src'
            for path in (root / 'player').rglob('*'):
                if path.suffix in check_layering.SOURCES:
                    target = src / path.relative_to(root)
                    target.parent.mkdir(parents=True, exist_ok=True)
                    target.write_text(path.read_text(errors='replace'))
            floors, left = check_layering.PLAYER_FLOORS, check_layering.FLOOR_CLIMBS_LEFT
            self.assertEqual([], check_layering.floor_problems(str(src), floors, left))
            planted = src / 'player/playlist/jukebox_list.cpp'
            planted.write_text(planted.read_text() + inc('player/view/view_layout.h'))
            problems = check_layering.floor_problems(str(src), floors, left)
            self.assertEqual(1, len(problems), problems)
            self.assertIn('the playlist floor may not include the view floor', problems[0])

    def test_every_player_folder_has_a_floor_of_its_own(self):
        root = Path(__file__).resolve().parent.parent / 'src' / 'player'
        prefixes = {p for _, ps in check_layering.PLAYER_FLOORS for p in ps}
        for folder in sorted(p for p in root.iterdir() if p.is_dir()):
            self.assertIn(f'player/{folder.name}/', prefixes, folder)


if __name__ == '__main__':
    unittest.main()
