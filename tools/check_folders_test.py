#!/usr/bin/env python3
"""Checks what tools/check_folders.py accepts and refuses, on small trees."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_folders  # noqa: E402

DOC = """# Architecture

| library | may call | why |
| --- | --- | --- |
| `base` | nothing | the bottom |
| `model` | `base` | the top |

| folder | what lives there |
| --- | --- |
| `model/` (root) | the records |
| `model/time/` | measures |
| `model/links/` | slurs |

| folder | what will live there |
| --- | --- |
| `ui/` (root) | the entry |
| `ui/menus/` | menus |
"""

FOLDERS = ['base', 'model', 'model/time', 'model/links']
REPOSITORY = Path(__file__).resolve().parent.parent


def make_tree(root, folders, doc, files=()):
    """Folders under src/; files are paths under src/, or (path from the root, text)."""
    for folder in folders:
        (root / 'src' / folder).mkdir(parents=True, exist_ok=True)
    for entry in files:
        if isinstance(entry, str):
            path, text = root / 'src' / entry, '// x\n'
        else:
            path, text = root / entry[0], entry[1]
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    (root / 'architecture.md').write_text(doc)


class CheckFoldersTest(unittest.TestCase):
    def run_check(self, folders=FOLDERS, doc=DOC, files=(), mirrors=False):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            make_tree(root, folders, doc, files)
            if not mirrors:
                return check_folders.check(root / 'src', root / 'architecture.md')
            return check_folders.check(root / 'src', root / 'architecture.md', root / 'tests', root / 'fuzz')

    def test_the_repository_passes(self):
        self.assertEqual([], check_folders.check(REPOSITORY / 'src', REPOSITORY / 'docs' / 'architecture.md',
                                                 REPOSITORY / 'tests', REPOSITORY / 'fuzz'))

    def test_tree_that_matches_its_tables_passes(self):
        self.assertEqual([], self.run_check())

    def test_planned_folders_may_exist_or_not(self):
        doc = DOC.replace('| `model` | `base` | the top |', '| `model` | `base` | the top |\n| `ui` | `model` | windows |')
        self.assertEqual([], self.run_check(FOLDERS + ['ui', 'ui/menus'], doc))
        self.assertEqual([], self.run_check(FOLDERS + ['ui'], doc))

    def test_mismatches_are_refused_each_way(self):
        cases = [
            # (what differs, folders, doc, a word the one error holds)
            ('group folder not described', FOLDERS + ['model/objects'], DOC, 'src/model/objects/'),
            ('nested folder not described', FOLDERS + ['model/time/maps'], DOC, 'src/model/time/maps/'),
            ('described folder missing', ['base', 'model', 'model/time'], DOC, '`model/links/`'),
            ('library folder without a row', FOLDERS + ['voice'], DOC, 'src/voice/'),
            ('library row without a folder', ['model', 'model/time', 'model/links'], DOC, '`base`'),
            ('folder both built and planned', FOLDERS + ['ui'],
             DOC.replace('| `model/links/` | slurs |', '| `model/links/` | slurs |\n| `ui/menus/` | menus |')
                .replace('| `model` | `base` | the top |', '| `model` | `base` | the top |\n| `ui` | x | y |'),
             'both built and to come'),
            ('row that is not a folder', FOLDERS, DOC.replace('`model/time/`', '`model/time`'), 'not a folder'),
        ]
        for what, folders, doc, word in cases:
            with self.subTest(what):
                errors = self.run_check(folders, doc)
                self.assertTrue(any(word in e for e in errors), errors)

    def test_folder_root_file_limit(self):
        limit = check_folders.MAX_ROOT_FILES
        at_limit = [f'model/time/f{i}.cpp' for i in range(limit)]
        self.assertEqual([], self.run_check(files=at_limit + ['model/time/notes.txt']))
        errors = self.run_check(files=at_limit + ['model/time/extra.h'])
        self.assertEqual(1, len(errors), errors)
        self.assertIn(f'src/model/time/ holds {limit + 1} source files', errors[0])


    def test_repeated_rows_are_refused(self):
        calls = DOC + """
| table | declared in | installed by (installer) | slots |
| --- | --- | --- | --- |
| `ModelHostProcs` | `model/model_host.h` | the top | alerts |
| `TimeProcs` | `model/time/time_procs.h` | the top | clocks |
"""
        self.assertEqual([], self.run_check(doc=calls))
        cases = [
            # (what is repeated, doc, the name of the repeated row)
            ('library', DOC.replace('| `model` | `base` | the top |', '| `model` | `base` | the top |\n| `base/` | x | y |'),
             '`base/`'),
            ('described folder', DOC.replace('| `model/links/` | slurs |', '| `model/links/` | slurs |\n| `model/time/` | again |'),
             '`model/time/`'),
            ('planned folder', DOC + '| `ui/menus/` | menus again |\n', '`ui/menus/`'),
            ('upward table', calls.replace('| `TimeProcs` |', '| `ModelHostProcs` | `model/model_host.h` | the top | more |\n| `TimeProcs` |'),
             '`ModelHostProcs`'),
        ]
        for what, doc, name in cases:
            with self.subTest(what):
                repeat = [n for n, line in enumerate(doc.splitlines(), 1) if line.startswith(f'| {name}')][-1]
                errors = self.run_check(doc=doc)
                self.assertEqual(1, len(errors), errors)
                self.assertIn(f'architecture.md:{repeat}: ', errors[0])
                self.assertIn(f'{name} is listed again', errors[0])

    def test_files_of_a_concern_with_a_folder_live_in_it(self):
        doc = DOC.replace('| `model/links/` | slurs |', '| `model/links/` | slurs (`slur_*`, `tie_*`) |')
        self.assertEqual([], self.run_check(doc=doc, files=['model/records.cpp', 'model/timer.h', 'model/linkage.h',
                                                            'model/time/measures.h', 'model/links/slur_shapes.h',
                                                            'model/time_notes.txt']))
        cases = [
            # (the file beside the folder, the folder named)
            ('model/time_map.cpp', 'src/model/time/'),
            ('model/links.h', 'src/model/links/'),
            ('model/slur_shapes.h', 'src/model/links/'),
            ('model/tie.cpp', 'src/model/links/'),
        ]
        for path, folder in cases:
            with self.subTest(path):
                errors = self.run_check(doc=doc, files=[path])
                self.assertEqual(1, len(errors), errors)
                self.assertIn(f'src/{path} is of the concern of {folder}', errors[0])
        nested = DOC.replace('| `model/links/` | slurs |', '| `model/links/` | slurs |\n| `model/time/maps/` | maps |')
        errors = self.run_check(FOLDERS + ['model/time/maps'], nested, files=['model/time/maps_cache.h'])
        self.assertEqual(1, len(errors), errors)
        self.assertIn('src/model/time/maps/', errors[0])

    def test_tests_and_fuzz_targets_mirror_the_source_folders(self):
        measures = ('src/model/time/measures.h', '// x\n')
        includes = '#include "model/time/measures.h"\n'
        passing = [
            measures,
            ('tests/model/records_test.cpp', '// x\n'),
            ('tests/model/time/measures_test.cpp', includes),
            ('tests/model/time/xvfb/measures_xvfb_test.cpp', includes),
            ('tests/model/xvfb/window_xvfb_test.cpp', '// x\n'),
            ('tests/model/fixtures/measures/deep/cut.bin', 'x'),
            ('tests/support/helpers.cpp', '// x\n'),
            ('tests/tools_only/dump_test.cpp', '// x\n'),
            ('fuzz/model/time/measures_fuzz.cpp', includes),
            ('fuzz/model/corpus/measures/seed', 'x'),
            # named after a unit it does not include: it tests something else
            ('tests/model/links/measures_test.cpp', '#include "model/links/slurs.h"\n'),
        ]
        self.assertEqual([], self.run_check(files=passing, mirrors=True))
        cases = [
            # (what is out of place, the file, a word the one error holds)
            ('test folder without a source folder', ('tests/model/objects/shapes_test.cpp', '// x\n'),
             'tests/model/objects/ mirrors no folder'),
            ('fuzz folder without a source folder', ('fuzz/model/objects/shapes_fuzz.cpp', '// x\n'),
             'fuzz/model/objects/ mirrors no folder'),
            ('fixtures below a group', ('tests/model/time/fixtures/a.bin', 'x'), 'tests/model/time/fixtures/'),
            ('test away from its unit', ('tests/model/measures_test.cpp', includes),
             'tests/model/measures_test.cpp tests src/model/time/measures'),
            ('test in the next library', ('tests/base/measures_test.cpp', includes),
             'move it to tests/model/time/'),
            ('window test away from its unit', ('tests/model/xvfb/measures_xvfb_test.cpp', includes),
             'tests/model/xvfb/measures_xvfb_test.cpp tests src/model/time/measures'),
            ('fuzz target away from its unit', ('fuzz/model/links/measures_fuzz.cpp', includes),
             'move it to fuzz/model/time/'),
        ]
        for what, entry, word in cases:
            with self.subTest(what):
                errors = self.run_check(files=[measures, entry], mirrors=True)
                self.assertEqual(1, len(errors), errors)
                self.assertIn(word, errors[0])


if __name__ == '__main__':
    unittest.main()
