#!/usr/bin/env python3
"""The desktop's view of the player: both .desktop files pass
desktop-file-validate; the launcher's entry (hidden from the menu) passes the
files on and lists a type for every extension the player opens (ours, or one
of the desktop's shared database), while the player's menu entry lists none,
so that the desktop opens files through the launcher; the MIME package parses
and is taken by update-mime-database, and in a fresh XDG_DATA_HOME
`xdg-mime query filetype` tells a native score by its content when its
extension is wrong; the icon is an SVG that rsvg-convert renders.
Skips (77) without desktop-file-validate or the shared database.

usage: check_desktop_files.py PLAYER_DESKTOP LAUNCHER_DESKTOP MIME_XML ICON_SVG NATIVE_SCORE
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

player_desktop, desktop, package, icon, native_score = sys.argv[1:6]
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


def read_entry(path):
    entry = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            if '=' in line and not line.startswith('#'):
                key, value = line.rstrip('\n').split('=', 1)
                entry[key] = value
    return entry


for path in (player_desktop, desktop):
    run = subprocess.run(['desktop-file-validate', path], capture_output=True, text=True)
    check('desktop-file-validate %s: %s%s' % (os.path.basename(path), run.stdout, run.stderr),
          run.returncode == 0 and not run.stdout.strip())

entry = read_entry(desktop)
menu_entry = read_entry(player_desktop)
check('the launcher is started with the files: %r' % entry.get('Exec'), entry.get('Exec') == 'vantrel-manager %F')
check('the launcher stays out of the menu', entry.get('NoDisplay') == 'true')
check('the menu entry lists no type (files go through the launcher)', 'MimeType' not in menu_entry)
check('the menu entry starts the player: %r' % menu_entry.get('Exec'),
      menu_entry.get('Exec', '').split(' ')[0] == 'cavelo-player')
for e, name in ((entry, 'launcher'), (menu_entry, 'player')):
    check('the %s entry names our icon' % name, e.get('Icon') == 'cavelo-player')
with tempfile.TemporaryDirectory(prefix='cavelo-icon-') as folder:
    png = os.path.join(folder, 'icon.png')
    run = subprocess.run(['rsvg-convert', '-w', '48', '-h', '48', icon, '-o', png], capture_output=True, text=True)
    check('the icon renders: %s' % run.stderr.strip(), run.returncode == 0 and os.path.getsize(png) > 100)
listed = [t for t in entry.get('MimeType', '').split(';') if t]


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
    # The desktop's own query, in that database alone: a native score saved
    # under an extension no type claims is told by its first bytes.
    if shutil.which('xdg-mime'):
        renamed = os.path.join(folder, 'score.qqz')
        shutil.copy(native_score, renamed)
        env = dict(os.environ, XDG_DATA_HOME=folder, XDG_DATA_DIRS='/usr/share', HOME=folder)
        env.pop('XDG_CURRENT_DESKTOP', None)
        run = subprocess.run(['xdg-mime', 'query', 'filetype', renamed], capture_output=True, text=True, env=env,
                             timeout=30)
        check('xdg-mime names our type for a native score with a wrong extension: %r' % run.stdout.strip(),
              run.stdout.strip().split(';')[0] == 'application/x-cavelo-score')

if failures:
    print('%d failure(s)' % len(failures))
    sys.exit(1)
print('the desktop file and the MIME package are sound')
