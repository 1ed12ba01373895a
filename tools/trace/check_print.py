#!/usr/bin/env python3
"""cavelo-trace --print: a score without a paper of its own printed through
the print session, headless, with the panels' scripted stand-in. Letter
landscape chosen in the page setup lays the view's pages out on it and
prints on it; a new run finds the choice in "TPRINT64.PRM"; a cancelled
print panel writes no file; --page-setup alone is a usage error.

Everything is written into a temporary folder, which is also the HOME the
preferences folder is found in.

usage: check_print.py CAVELO-TRACE SCORE"""
import os
import re
import subprocess
import sys
import tempfile

LANDSCAPE = re.compile(r'^sheet 792 612 page 3000 2250 dpi 300 pages ([1-9]\d*) printed (yes|no)$', re.M)


def media_boxes(pdf):
    with open(pdf, 'rb') as f:
        data = f.read()
    return [(round(float(w)), round(float(h)))
            for w, h in re.findall(rb'/MediaBox\s*\[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\]', data)]


def main():
    trace, score = sys.argv[1], sys.argv[2]
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)
            print('FAILED:', what)
        return ok

    with tempfile.TemporaryDirectory(prefix='cavelo-print-check-') as home:
        def run(pdf, panels, *extra):
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'))
            env.pop('CAVELO_PRINT_EXPORT', None)
            env.pop('CAVELO_PRINT_PANELS', None)
            if panels:
                env['CAVELO_PRINT_PANELS'] = panels
            return subprocess.run([trace, score, '--print', pdf] + list(extra), capture_output=True, text=True,
                                  env=env, timeout=120)

        for step, panels, extra in (('chosen', 'ok;paper=na_letter;orientation=landscape', ['--page-setup']),
                                    ('after a restart', None, [])):
            pdf = os.path.join(home, step.replace(' ', '-') + '.pdf')
            done = run(pdf, panels, *extra)
            line = LANDSCAPE.search(done.stdout)
            print('letter landscape %s: %s' % (step, done.stdout.strip()))
            if check('letter landscape %s: the view laid out on it (%r)' % (step, done.stdout), done.returncode == 0 and line):
                pages = int(line.group(1))
                check('letter landscape %s: printed' % step, line.group(2) == 'yes')
                check('letter landscape %s: %d pages of 792 x 612' % (step, pages),
                      os.path.exists(pdf) and media_boxes(pdf) == [(792, 612)] * pages)

        pdf = os.path.join(home, 'cancelled.pdf')
        done = run(pdf, 'cancel')
        check('a cancelled panel prints nothing', done.returncode == 0 and done.stdout.rstrip().endswith('printed no'))
        check('a cancelled panel leaves no file', not os.path.exists(pdf))

        done = subprocess.run([trace, score, '--page-setup'], capture_output=True, text=True, timeout=60)
        check('--page-setup without --print is a usage error', done.returncode == 2)

    if failures:
        print('%d failure(s)' % len(failures))
        return 1
    print('ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
