#!/usr/bin/env python3
"""Checks the tests' fontconfig file (cmake/TestFonts.cmake).

Usage: check_test_fonts.py CTEST BUILD_DIR FOLDER[|FOLDER...] CACHE_DIR

Run with FONTCONFIG_FILE naming that file: fontconfig sees fonts of the
pinned folders only, resolves the names the reference pictures were drawn
with to the fonts they were drawn with, and keeps its cache in the build
folder; and every test of the build is given the file.
"""
import json
import os
import subprocess
import sys


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main():
    ctest, build, folders, cache = sys.argv[1], sys.argv[2], sys.argv[3].split('|'), sys.argv[4]
    config = os.environ.get('FONTCONFIG_FILE', '')
    if not config:
        fail('FONTCONFIG_FILE is not set for this test')

    listing = subprocess.run(['fc-list', ':', 'file'], capture_output=True, text=True, timeout=60, check=True)
    files = [line.rstrip().rstrip(':') for line in listing.stdout.splitlines() if line.strip()]
    if not files:
        fail('no test font is seen')
    outside = [f for f in files if not any(f.startswith(folder + '/') for folder in folders)]
    if outside:
        fail('fonts outside the test fonts\' folders: ' + ', '.join(sorted(outside)[:5]))

    # The metric aliases and generic families the references were drawn with.
    wanted = {'Helvetica': 'Liberation Sans', 'Arial': 'Liberation Sans', 'Times': 'Liberation Serif',
              'Courier': 'Liberation Mono', 'sans-serif': 'DejaVu Sans', 'serif': 'DejaVu Serif',
              'monospace': 'DejaVu Sans Mono'}
    for asked, family in wanted.items():
        got = subprocess.run(['fc-match', '-f', '%{family[0]}', asked], capture_output=True, text=True,
                             timeout=60, check=True).stdout
        if got != family:
            fail(f'"{asked}" resolves to "{got}", not "{family}"')

    if not any('cache' in name for name in os.listdir(cache)):
        fail('no fontconfig cache in ' + cache)

    # Every test, whichever folder or program registers it, reads the file.
    shown = subprocess.run([ctest, '--test-dir', build, '--show-only=json-v1'], capture_output=True, text=True,
                           timeout=600, check=True)
    unpinned = []
    for test in json.loads(shown.stdout)['tests']:
        values = [json.dumps(p.get('value')) for p in test.get('properties', [])
                  if p.get('name') in ('ENVIRONMENT', 'ENVIRONMENT_MODIFICATION')]
        if not any('FONTCONFIG_FILE=' + config in v or 'FONTCONFIG_FILE=set:' + config in v for v in values):
            unpinned.append(test['name'])
    if unpinned:
        fail(f'{len(unpinned)} tests without FONTCONFIG_FILE, such as ' + ', '.join(unpinned[:5]))
    print(f'{len(files)} test fonts, all in the pinned folders')


if __name__ == '__main__':
    main()
