#!/usr/bin/env python3
"""A damaged installation: with "Cavelo Player.rsr" missing the program ends
with status 255 (-1) and says which file to reinstall in the layer log; with
"AllUniversal.rsr" missing it ends with 254 (-2) without a message of its own.
Neither writes preferences, the launcher's app-path file or "Starting".
Runs on SDL's dummy video; the application folder is a temporary one whose
entries link to the staged folder's, less the file under test.

usage: check_missing_resources.py PLAYER
"""
import os
import subprocess
import sys
import tempfile

player = os.path.abspath(sys.argv[1])
staged = os.path.dirname(player)
failures = []


def check(what, condition):
    if not condition:
        failures.append(what)
        print('FAIL:', what)


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return b''


for missing, status, message in (('Cavelo Player.rsr', 255, True), ('AllUniversal.rsr', 254, False)):
    with tempfile.TemporaryDirectory(prefix='cavelo-damaged-') as top:
        app = os.path.join(top, 'app')
        home = os.path.join(top, 'home')
        os.makedirs(app)
        os.makedirs(home)
        for entry in os.listdir(staged):
            if entry != missing:
                os.symlink(os.path.join(staged, entry), os.path.join(app, entry))
        config = os.path.join(home, '.config')
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, CAVELO_APP_DIR=app, SDL_VIDEODRIVER='dummy',
                   SDL_AUDIODRIVER='dummy')
        env['LSAN_OPTIONS'] = 'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             'lsan-suppressions.txt')
        env.pop('DISPLAY', None)
        try:
            run = subprocess.run([os.path.join(app, 'cavelo-player')], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            code = run.returncode
        except subprocess.TimeoutExpired:
            code = None
        check('%s missing: status %d, got %s' % (missing, status, code), code == status)
        layer_log = read(os.path.join(config, 'LogOxel.txt'))
        expected = ("Ressource file '%s/Cavelo Player.rsr' not found please reinstall the application."
                    % app).encode()
        check('%s missing: the message %s the layer log' % (missing, 'in' if message else 'not in'),
              (expected in layer_log) == message)
        prefs = os.path.join(config, 'Vantrel Preferences')
        check('%s missing: no preferences written' % missing,
              not os.path.exists(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg')))
        check('%s missing: no "Starting"' % missing, b'Starting' not in read(os.path.join(prefs, 'CV-log.txt')))
        check('%s missing: no app-path file' % missing,
              not os.path.exists(os.path.join(config, 'VantrelManager', 'VantrelManagerAppVtl.cmd')))

sys.exit(1 if failures else 0)
