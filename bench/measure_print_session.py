#!/usr/bin/env python3
"""Real scores printed through the player's print session to PDF, headless
(cavelo-trace --print, the panels answered by CAVELO_PRINT_PANELS), measured
against cavelo-pages' pages laid out for the same paper:

- a two-page MusicXML score on the default sheet: pdfinfo's pages and size,
  pdffonts' fonts, each page rasterised by pdftoppm at 72 dpi against
  cavelo-pages' 72-dpi PNG and against the view's own page drawn at 72 dpi
  (cavelo-trace --view-pages) (page_difference: the share of pixels off by
  more than 48 grey levels after a 3x3 blur; --exact: pixels off at all);
- two copies: pages 1, 1, 2, 2 (each raster equal to the single copy's);
- a cancelled panel: no file;
- the letter sheet chosen: the score keeps its own A4 paper, printed shrunk
  in proportion onto the letter sheet (rasterised at 72 / scale dpi and
  cropped to the page against the same 72-dpi PNG);
- a score without a paper of its own (an ABC file) with letter landscape
  chosen: laid out on it (against cavelo-pages --paper 792x612), and again
  in a new run that reads "TPRINT64.PRM" only.

Writes only into a temporary folder (its own HOME).

usage: measure_print_session.py APP_FOLDER PAGE_DIFFERENCE [MUSICXML [ABC]]
"""
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

DATA = '/work/shared/testdata/music21'
MUSICXML = DATA + '/musicxml/bach_bwv101.7.mxl'
ABC = DATA + '/abc/ryansMammoth_7thRegimentReel.abc'


def run(command, env, timeout=300):
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)
    if done.returncode != 0:
        raise SystemExit('%s failed (%d): %s' % (command[0], done.returncode, done.stderr[-400:]))
    return done.stdout


def pdf_pages(pdf):
    """[(width, height)] in points of every page."""
    out = subprocess.run(['pdfinfo', '-f', '1', '-l', '9999', pdf], capture_output=True, text=True).stdout
    return [(round(float(w)), round(float(h))) for w, h in re.findall(r'Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)', out)]


def pdf_fonts(pdf):
    lines = subprocess.run(['pdffonts', pdf], capture_output=True, text=True).stdout.splitlines()[2:]
    return [line.split()[0].split('+')[-1] for line in lines if line.strip()]


def rasters(pdf, prefix, resolution=72, crop=None):
    command = ['pdftoppm', '-r', '%.4f' % resolution, '-png']
    if crop:
        command += ['-x', '0', '-y', '0', '-W', str(crop[0]), '-H', str(crop[1])]
    subprocess.run(command + [pdf, prefix], check=True, timeout=300)
    return sorted(glob.glob(prefix + '-*.png'), key=lambda p: int(re.search(r'-(\d+)\.png$', p).group(1)))


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    return struct.unpack('>II', head[16:24])


def difference(tool, a, b, exact=False):
    command = [tool] + (['--exact'] if exact else []) + [a, b]
    done = subprocess.run(command, capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else 'sizes differ %s %s' % (png_size(a), png_size(b))


def reference(app, score, out, paper=None, tune=None):
    command = [os.path.join(app, 'cavelo-pages'), score, '-o', out, '--resolution', '72']
    if paper:
        command += ['--paper', paper]
    if tune is not None:
        command += ['--tune', str(tune)]
    return re.findall(r'\S+\.png', run(command, os.environ.copy()))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    app, tool = sys.argv[1], sys.argv[2]
    musicxml = sys.argv[3] if len(sys.argv) > 3 else MUSICXML
    abc = sys.argv[4] if len(sys.argv) > 4 else ABC
    trace = os.path.join(app, 'cavelo-trace')
    keep = os.environ.get('KEEP_PRINT_SESSION_FILES')
    with tempfile.TemporaryDirectory(prefix='cavelo-print-session-') as folder:
        def env_for(home, panels=None):
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + '/.config')
            env.pop('CAVELO_PRINT_PANELS', None)
            env.pop('CAVELO_PRINT_EXPORT', None)
            if panels is not None:
                env['CAVELO_PRINT_PANELS'] = panels
            return env

        def printed(score, name, home, panels=None, setup=False, tune=None):
            pdf = os.path.join(folder, name + '.pdf')
            command = [trace, score, '--print', pdf, '--view-pages', os.path.join(folder, 'view-' + name)]
            command += ['--page-setup'] if setup else []
            if tune is not None:
                command += ['--tune', str(tune)]
            line = run(command, env_for(home, panels)).strip().splitlines()[-1]
            return pdf, line

        home = os.path.join(folder, 'home')
        os.makedirs(home)
        print('score:', os.path.basename(musicxml))
        ref = reference(app, musicxml, os.path.join(folder, 'ref'))
        pdf, line = printed(musicxml, 'a4', home)
        print('default sheet:', line)
        print('  pdfinfo pages:', pdf_pages(pdf))
        print('  pdffonts:', ', '.join(pdf_fonts(pdf)))
        # The sheet's raster cropped to the score's own paper (cavelo-pages' page).
        w, h = png_size(ref[0])
        a4 = rasters(pdf, os.path.join(folder, 'a4'), 72, (w, h))
        for i, (p, r) in enumerate(zip(a4, ref), 1):
            v = os.path.join(folder, 'view-a4-%d.png' % i)
            print('  page %d against the view\'s own page: blurred %s, exact %s pixels of %dx%d' %
                  (i, difference(tool, p, v), difference(tool, p, v, True), *png_size(v)))
            print('  page %d against cavelo-pages: blurred %s, exact %s pixels of %dx%d' %
                  (i, difference(tool, p, r), difference(tool, p, r, True), *png_size(r)))

        pdf, line = printed(musicxml, 'copies', home, 'ok;copies=2')
        pages = rasters(pdf, os.path.join(folder, 'copies'), 72, (w, h))
        order = []
        for p in pages:
            same = [i for i, q in enumerate(a4, 1) if difference(tool, p, q, True) == '0']
            order.append(same[0] if same else '?')
        print('two copies: pages', order)

        pdf, line = printed(musicxml, 'cancelled', home, 'cancel')
        print('cancelled panel:', line, '- file left:', os.path.exists(pdf))

        # The print settings keep the copies chosen last: one again.
        pdf, line = printed(musicxml, 'letter', home, 'ok;paper=na_letter;copies=1', setup=True)
        print('letter chosen:', line)
        print('  pdfinfo pages:', pdf_pages(pdf))
        scale = min(1.0, 612.0 / w, 792.0 / h)
        fitted = rasters(pdf, os.path.join(folder, 'letter'), 72 / scale, (w, h))
        for i, (p, r) in enumerate(zip(fitted, ref), 1):
            v = os.path.join(folder, 'view-letter-%d.png' % i)
            print('  page %d (its A4 paper at %.4f) against the view\'s own page: blurred %s, exact %s' %
                  (i, scale, difference(tool, p, v), difference(tool, p, v, True)))
            print('  page %d (its A4 paper at %.4f) against cavelo-pages: blurred %s, exact %s' %
                  (i, scale, difference(tool, p, r), difference(tool, p, r, True)))

        home2 = os.path.join(folder, 'home2')
        os.makedirs(home2)
        print('score without its own paper:', os.path.basename(abc), '(tune 1)')
        for name, panels, setup in (('landscape', 'ok;paper=na_letter;orientation=landscape', True),
                                    ('restarted', None, False)):
            pdf, line = printed(abc, name, home2, panels, setup, tune=1)
            print('letter landscape %s:' % ('chosen' if setup else 'after a restart'), line)
            print('  pdfinfo pages:', pdf_pages(pdf))
            ref2 = reference(app, abc, os.path.join(folder, 'ref-' + name), '792x612', tune=1)
            got = rasters(pdf, os.path.join(folder, name))
            for i, (p, r) in enumerate(zip(got, ref2), 1):
                v = os.path.join(folder, 'view-%s-%d.png' % (name, i))
                print('  page %d against the view\'s own page: blurred %s, exact %s' %
                      (i, difference(tool, p, v), difference(tool, p, v, True)))
                print('  page %d against cavelo-pages --paper 792x612: blurred %s, exact %s pixels of %dx%d' %
                      (i, difference(tool, p, r), difference(tool, p, r, True), *png_size(r)))
        if keep:
            subprocess.run(['cp', '-r', folder, keep])
    return 0


if __name__ == '__main__':
    sys.exit(main())
