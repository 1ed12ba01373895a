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


def make_tree(root, folders, doc, files=()):
    for folder in folders:
        (root / 'src' / folder).mkdir(parents=True, exist_ok=True)
    for name in files:
        (root / 'src' / name).write_text('// x\n')
    (root / 'architecture.md').write_text(doc)


class CheckFoldersTest(unittest.TestCase):
    def run_check(self, folders=FOLDERS, doc=DOC, files=()):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            make_tree(root, folders, doc, files)
            return check_folders.check(root / 'src', root / 'architecture.md')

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


if __name__ == '__main__':
    unittest.main()
