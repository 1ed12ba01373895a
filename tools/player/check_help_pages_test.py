#!/usr/bin/env python3
"""Checks what tools/player/check_help_pages.py accepts and refuses, on a
small built help of two languages damaged one way at a time."""

import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_help_pages  # noqa: E402

CONTENTS = """<!--|summary.txt|Contents|
$title=Help
# a remark (l=never.htm)
+Start (l=index.htm)
  Keys (l=keys.htm)
-
Menus (l=menus.htm)
Printable (l=printable.htm)
<!--ENDPAGE-->"""

ORDER = ['index.htm', 'keys.htm', 'menus.htm']


def page(name, previous, following, extra=''):
    links = ''
    if previous:
        links += "<a href='%s'><img src='../pictures/previous.gif'> Back</a>" % previous
    if following:
        links += "<a href='%s'>On <img src='../pictures/next.gif'></a>" % following
    return ("<html><body><a href='printable.htm' target='_blank'>Printable</a>%s<p>%s</p>%s</body></html>"
            % (links, name, extra))


class CheckHelpPages(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp())
        for picture in ('previous.gif', 'next.gif'):
            (self.root / 'pictures').mkdir(exist_ok=True)
            (self.root / 'pictures' / picture).write_bytes(b'GIF89a')
        for language in check_help_pages.LANGUAGES:
            folder = self.root / language
            folder.mkdir()
            (folder / 'printable.htm').write_text('<html>' + CONTENTS + '</html>')
            for i, name in enumerate(ORDER):
                previous = ORDER[i - 1] if i else None
                following = ORDER[i + 1] if i + 1 < len(ORDER) else None
                (folder / name).write_text(page(name, previous, following))

    def tearDown(self):
        shutil.rmtree(self.root)

    def faults(self):
        faults = []
        for language in check_help_pages.LANGUAGES:
            check_help_pages.check_language(self.root / language, faults, False)
        return faults

    def test_a_whole_help_is_clean(self):
        self.assertEqual([], self.faults())

    def test_each_damage_is_found(self):
        english = lambda name: self.root / 'english' / name
        damages = [
            ('a listed page missing', lambda: english('keys.htm').unlink(), 'keys.htm is listed but not built'),
            ('a picture missing', lambda: (self.root / 'pictures' / 'next.gif').unlink(), 'next.gif does not resolve'),
            ('a link to nothing', lambda: english('menus.htm').write_text(page('menus.htm', 'keys.htm', None,
                                                                              "<a href='gone.htm'>x</a>")),
             'gone.htm does not resolve'),
            ('a key left', lambda: english('menus.htm').write_text(page('menus.htm', 'keys.htm', None, '$$FOOTER$$')),
             '$$FOOTER$$ left'),
            ('the chain loops', lambda: english('keys.htm').write_text(page('keys.htm', 'index.htm', 'index.htm')),
             'come back to index.htm'),
            ('the chain reaches the printable file',
             lambda: english('menus.htm').write_text(page('menus.htm', 'keys.htm', 'printable.htm')),
             'a next link leads to printable.htm'),
            ('the chain skips a page', lambda: english('index.htm').write_text(page('index.htm', None, 'menus.htm')),
             'next links visit'),
            ('a previous link astray', lambda: english('menus.htm').write_text(page('menus.htm', 'index.htm', None)),
             'previous links visit'),
            ('no contents', lambda: english('printable.htm').write_text('<html></html>'), 'no contents'),
        ]
        for what, damage, expected in damages:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                damage()
                faults = self.faults()
                self.assertTrue(any(expected in fault for fault in faults), '%s: %s' % (what, faults))


if __name__ == '__main__':
    unittest.main()
