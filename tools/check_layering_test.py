#!/usr/bin/env python3
"""Checks the include-cycle rule of tools/check_layering.py on small trees."""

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


if __name__ == '__main__':
    unittest.main()
