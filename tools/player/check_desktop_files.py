#!/usr/bin/env python3
"""The desktop's view of the player: the .desktop file passes
desktop-file-validate, the MIME package parses and is taken by
update-mime-database, and every extension the player opens belongs to a MIME
type the .desktop file lists (ours, or one of the desktop's shared database).
Skips (77) without desktop-file-validate or the shared database.

usage: check_desktop_files.py DESKTOP_FILE MIME_XML
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
NS = '{http://www.freedesktop.org/standards/shared-mime-info}'
SHARED = '/usr/share/mime/packages/freedesktop.org.xml'
# What the player opens, by extension (the native scores, MIDI and karaoke,
# MusicXML plain and compressed, ABC, modules, audio files, play lists).
OPENED = ['mus', 'mu3', 'vtl', 'mux', 'mid', 'midi', 'kar', 'musicxml', 'mxl', 'abc', 'mod', 's3m', 'wav', 'mp3',
          'ogg', 'box']

desktop, package = sys.argv[1], sys.argv[2]
for tool in ('desktop-file-validate', 'update-mime-database'):
    if not shutil.which(tool):
        print('needs %s (scripts/install-deps installs it)' % tool)
        sys.exit(SKIP)
if not os.path.exists(SHARED):
    print('no shared MIME database at ' + SHARED)
    sys.exit(SKIP)

failures = []


def check(what, condition):
    if not condition:
        failures.append(what)
        print('FAIL:', what)


run = subprocess.run(['desktop-file-validate', desktop], capture_output=True, text=True)
check('desktop-file-validate: %s%s' % (run.stdout, run.stderr), run.returncode == 0 and not run.stdout.strip())

entry = {}
with open(desktop, encoding='utf-8') as f:
    for line in f:
        if '=' in line and not line.startswith('#'):
            key, value = line.rstrip('\n').split('=', 1)
            entry[key] = value
listed = [t for t in entry.get('MimeType', '').split(';') if t]
check('Exec passes the files on (%%F): %r' % entry.get('Exec'), entry.get('Exec', '').endswith('%F'))


def globs(path):
    """{type: [extension]} and the types that name an XML root."""
    out, roots = {}, set()
    for mime in ET.parse(path).getroot().iter(NS + 'mime-type'):
        kind = mime.get('type')
        out.setdefault(kind, [])
        for glob in mime.iter(NS + 'glob'):
            pattern = glob.get('pattern', '')
            if pattern.startswith('*.'):
                out[kind].append(pattern[2:].lower())
        if mime.find(NS + 'root-XML') is not None:
            roots.add(kind)
    return out, roots


try:
    ours, our_roots = globs(package)
except ET.ParseError as error:
    check('the MIME package parses: %s' % error, False)
    ours, our_roots = {}, set()
shared, _ = globs(SHARED)
check('the package defines types', len(ours) > 0)
for kind in ours:
    check('our type %s is listed in the .desktop file' % kind, kind in listed)
    check('our type %s does not redefine one of the desktop\'s' % kind, kind not in shared)
known = dict(shared)
known.update(ours)
for kind in listed:
    check('the listed type %s is defined somewhere' % kind, kind in known)
for extension in OPENED:
    owners = [kind for kind in listed if extension in known.get(kind, [])]
    check('".%s" belongs to a listed type' % extension, owners != [])
check('MusicXML saved as ".xml" is told by its root element', 'application/vnd.recordare.musicxml+xml' in our_roots)

with tempfile.TemporaryDirectory(prefix='cavelo-mime-') as folder:
    packages = os.path.join(folder, 'mime', 'packages')
    os.makedirs(packages)
    shutil.copy(package, packages)
    run = subprocess.run(['update-mime-database', os.path.join(folder, 'mime')], capture_output=True, text=True)
    check('update-mime-database takes the package: %s' % run.stderr.strip(), run.returncode == 0 and
          'error' not in run.stderr.lower())
    try:
        with open(os.path.join(folder, 'mime', 'globs2'), encoding='utf-8') as f:
            built = f.read()
    except OSError:
        built = ''
    for kind, extensions in ours.items():
        for extension in extensions:
            check('the built database maps *.%s to %s' % (extension, kind), ':%s:*.%s' % (kind, extension) in built)

if failures:
    print('%d failure(s)' % len(failures))
    sys.exit(1)
print('the desktop file and the MIME package are sound')
