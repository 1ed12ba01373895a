#!/usr/bin/env python3
"""Installs the build into a temporary prefix, moves the prefix elsewhere (an
installed folder must not lean on the build tree or on where it was first
put), checks the program's data there (the help pages among it), and runs
the linked tools there on real files: each must succeed with nothing on
standard error.

usage: check_install.py CMAKE BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

CMAKE, BUILD, SOURCE = sys.argv[1:4]
SUITE = os.path.join(SOURCE, 'tests/import/fixtures/musicxml-suite/01a-Pitches-Pitches.xml')
MIDI = os.path.join(SOURCE, 'tests/import/fixtures/midi_file/karaoke.kar')
failures = []


def check(what, condition):
    if not condition:
        failures.append(what)
        print('FAIL:', what)


with tempfile.TemporaryDirectory(prefix='cavelo-install-') as tmp:
    first = os.path.join(tmp, 'first')
    done = subprocess.run([CMAKE, '--install', BUILD, '--prefix', first], capture_output=True, text=True)
    check('cmake --install: ' + done.stderr, done.returncode == 0)
    prefix = os.path.join(tmp, 'moved', 'prefix')
    os.makedirs(os.path.dirname(prefix))
    shutil.move(first, prefix)
    app = os.path.join(prefix, 'lib/cavelo-player')
    for item in ['Fonts/Sbrevina.ttf', 'Cavelo Player.rsr', 'Rsrc/English.rsr', 'Woxel/WInit.rsr',
                 'Samples/sample.box', 'Samples/Lantern Walk.mus', 'Samples/Harbour Round.mid',
                 'libcavelo-desktop.so', 'Docs/english/index.htm', 'Docs/francais/index.htm',
                 'Docs/english/printable.htm', 'Docs/templates/template.htm', 'Docs/pictures/next.gif']:
        check('installed ' + item, os.path.isfile(os.path.join(app, item)))
    # The help's build step makes the pages; it is not installed itself.
    check('the help build step is not installed', not os.path.exists(os.path.join(app, 'cavelo-helpbuild'))
          and not os.path.exists(os.path.join(prefix, 'bin', 'cavelo-helpbuild')))
    for item in ['share/applications/cavelo-player.desktop', 'share/applications/vantrel-manager.desktop',
                 'share/mime/packages/cavelo-player.xml', 'share/icons/hicolor/48x48/apps/cavelo-player.png',
                 'share/icons/hicolor/256x256/apps/cavelo-player.png',
                 'share/icons/hicolor/scalable/apps/cavelo-player.svg']:
        check('installed ' + item, os.path.isfile(os.path.join(prefix, item)))
    for size in (48, 256):
        icon = os.path.join(prefix, 'share/icons/hicolor/%dx%d/apps/cavelo-player.png' % (size, size))
        head = b''
        if os.path.isfile(icon):
            with open(icon, 'rb') as f:
                head = f.read(24)
        check('the %d-pixel icon is a PNG of that size' % size,
              head[:8] == b'\x89PNG\r\n\x1a\n' and int.from_bytes(head[16:20], 'big') == size
              and int.from_bytes(head[20:24], 'big') == size)
    check('vantrel-manager linked in bin/, as the desktop entry starts it',
          os.path.islink(os.path.join(prefix, 'bin', 'vantrel-manager')))
    check('cavelo-player linked in bin/, as the desktop entry starts it',
          os.path.islink(os.path.join(prefix, 'bin', 'cavelo-player')))
    for name in ['cavelo-pages', 'cavelo-render', 'cavelo-dump', 'cavelo-trace']:
        link = os.path.join(prefix, 'bin', name)
        check(name + ' linked in bin/', os.path.islink(link) and not os.path.isabs(os.readlink(link)))
    env = dict(os.environ, SDL_AUDIODRIVER='dummy', SDL_VIDEODRIVER='dummy')
    env.pop('CAVELO_APP_DIR', None)
    out = os.path.join(tmp, 'out')
    os.mkdir(out)
    runs = []
    for source in [SUITE, MIDI]:
        stem = os.path.join(out, os.path.splitext(os.path.basename(source))[0])
        runs.append((['cavelo-pages', source, '-o', stem, '--resolution', '72'], stem + '-1.png'))
        runs.append((['cavelo-render', source, '-o', stem + '.wav'], stem + '.wav'))
    for args, made in runs:
        done = subprocess.run([os.path.join(prefix, 'bin', args[0])] + args[1:], capture_output=True, env=env,
                              stdin=subprocess.DEVNULL, timeout=300)
        check(' '.join(args) + ': status %d, stderr %r' % (done.returncode, done.stderr[:300]),
              done.returncode == 0 and done.stderr == b'')
        check(' '.join(args) + ' made ' + made, os.path.isfile(made) and os.path.getsize(made) > 1000)

sys.exit(1 if failures else 0)
