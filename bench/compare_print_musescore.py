#!/usr/bin/env python3
"""A score printed to PDF by cavelo-pages (each page's recorded picture
played as vectors) beside MuseScore 3's PDF export of the same MusicXML:
pages, wall time and file size, and the fonts each PDF embeds. The goals:
faster than MuseScore, and a PDF no larger than twice its.

Run it with a Release build's cavelo-pages for the figures; MuseScore runs
with Qt's offscreen platform. Writes only into a temporary folder.

usage: compare_print_musescore.py CAVELO_PAGES [FILE.musicxml|.mxl ...]
       (by default the quartet and two movements of the music21 corpus)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CORPUS = '/work/shared/testdata/music21/musicxml'
DEFAULT = ['beethoven_opus132.mxl', 'beethoven_opus18no1_movement1.mxl', 'haydn_opus74no1_movement1.mxl']


def pages(pdf):
    out = subprocess.run(['pdfinfo', pdf], capture_output=True, text=True).stdout
    m = re.search(r'^Pages:\s+(\d+)', out, re.M)
    return int(m.group(1)) if m else 0


def fonts(pdf):
    out = subprocess.run(['pdffonts', pdf], capture_output=True, text=True).stdout.splitlines()[2:]
    return len(out)


def timed(command, env=None):
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, env=env, timeout=900)
    return time.monotonic() - start, done.returncode


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    files = sys.argv[2:] or [os.path.join(CORPUS, name) for name in DEFAULT]
    musescore = shutil.which('mscore3') or shutil.which('musescore3')
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    print('%-40s %22s %22s' % ('file', 'cavelo pages s MB fonts', 'MuseScore pages s MB fonts'))
    with tempfile.TemporaryDirectory(prefix='cavelo-print-bench-') as folder:
        for path in files:
            name = os.path.basename(path)
            ours = os.path.join(folder, 'cavelo.pdf')
            t1, rc1 = timed([tool, path, '-o', ours])
            row = '%-40s ' % name[:40]
            row += ('%5d %6.1f %5.2f %4d' % (pages(ours), t1, os.path.getsize(ours) / 1e6, fonts(ours))
                    if rc1 == 0 and os.path.exists(ours) else '%22s' % 'failed')
            if musescore:
                theirs = os.path.join(folder, 'musescore.pdf')
                t2, rc2 = timed([musescore, '-o', theirs, path], env)
                row += ('   %5d %6.1f %5.2f %4d' % (pages(theirs), t2, os.path.getsize(theirs) / 1e6, fonts(theirs))
                        if rc2 == 0 and os.path.exists(theirs) else '   %22s' % 'failed')
                if rc1 == 0 and rc2 == 0 and os.path.exists(ours) and os.path.exists(theirs):
                    row += '   size x%.2f time x%.2f' % (os.path.getsize(ours) / os.path.getsize(theirs), t1 / t2)
            else:
                row += '   (MuseScore 3 is not installed)'
            print(row, flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
