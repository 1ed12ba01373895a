#!/usr/bin/env python3
"""Runs every tool the way a Linux user meets it and checks the exit status,
the stream each answer goes to, and its message.

usage: check_tool_conventions.py APP_FOLDER VERSION SOURCE_DIR

APP_FOLDER is the staged application folder that holds the tools. Every row
of KINDS below is run for every tool of TOOLS; a tool's row says how it is
given an input and an output. Writes only to a temporary folder.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

APP, VERSION, SOURCE = sys.argv[1:4]
DOCUMENT = os.path.join(SOURCE, 'tests/score/fixtures/score_document/notes_chords_rests.mus')
MIDI = os.path.join(SOURCE, 'tests/import/fixtures/midi_file/tempo_time_key.mid')
RESOURCE_SOURCE = os.path.join(SOURCE, 'data/resources/kchr.rsrc')
RESOURCE_FILE = os.path.join(APP, 'Woxel/kchr.rsr')
GLYPH_MAP = os.path.join(SOURCE, 'data/fonts/sbrevina-glyphs.tsv')
FRAGMENT_TABLE = os.path.join(SOURCE, 'data/voice/fragments.tsv')
ENOENT = os.strerror(2)
ENOSPC = os.strerror(28)

# How each tool is run: {IN} its input, {OUT} its output (a file, or
# standard output when 'stdout' is set), {BASE} a small sound base folder.
# 'magic' starts what the tool writes; 'folder input' is the message for a
# folder where its input file belongs.
TOOLS = {
    'cavelo-dump': dict(args=['{IN}'], input=DOCUMENT, stdout=True, magic=b'document'),
    'cavelo-trace': dict(args=['{IN}'], input=MIDI, stdout=True, magic=b''),
    'cavelo-render': dict(args=['{IN}', '-o', '{OUT}'], input=DOCUMENT, magic=b'RIFF'),
    'cavelo-pages': dict(args=['{IN}', '-o', '{OUT}.pdf', '--resolution', '36'], input=DOCUMENT, magic=b'%PDF',
                         suffix='.pdf'),
    'cavelo-rescomp': dict(args=['{IN}', '-o', '{OUT}'], input=RESOURCE_SOURCE, magic=b''),
    'cavelo-resdump': dict(args=['{IN}', '-o', '{OUT}'], input=RESOURCE_FILE, magic=b'',
                           stdout_args=['{IN}']),
    'cavelo-sdbmake': dict(args=['--sf2', '{IN}', '-o', '{OUT}'], input=None, folder_output=True),
    'cavelo-glyphsheet': dict(args=['{IN}', '{OUT}', '--resolution', '36'], input=GLYPH_MAP, magic=b'\x89PNG'),
    'cavelo-basenotes': dict(args=['{BASE}', '{OUT}', '0:60'], input=None, magic=b'RIFF', input_is_base=True),
    'cavelo-voicedata': dict(args=['fragments', '{IN}', '{OUT}'], input=FRAGMENT_TABLE, magic=b'DebutFichierVoix'),
}


def tool(name):
    return os.path.join(APP, name)


def run(args, stdout=subprocess.PIPE, timeout=120):
    env = dict(os.environ, SDL_AUDIODRIVER='dummy', SDL_VIDEODRIVER='dummy')
    env.pop('CAVELO_APP_DIR', None)
    return subprocess.run(args, stdout=stdout, stderr=subprocess.PIPE, timeout=timeout, env=env,
                          stdin=subprocess.DEVNULL)


class ToolConventions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='cavelo-conventions-')
        cls.base = os.path.join(cls.tmp, 'base')
        os.mkdir(cls.base)
        made = run([tool('cavelo-sdbmake'), '--synthetic', '-o', os.path.join(cls.base, 'Velk.sdb')])
        assert made.returncode == 0, made.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def fill(self, name, replace):
        row = TOOLS[name]
        words = []
        for a in row['args']:
            for key, value in replace.items():
                a = a.replace('{%s}' % key, value)
            words.append(a)
        return [tool(name)] + words

    def test_help_and_version(self):
        for name in TOOLS:
            with self.subTest(name):
                done = run([tool(name), '--help'])
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith(b'Usage: ' + name.encode() + b' '), done.stdout[:80])
                self.assertIn(b'--version', done.stdout)
                self.assertEqual(done.stderr, b'')
                done = run([tool(name), '--version'])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, ('%s (Cavelo Player) %s\n' % (name, VERSION)).encode(), b''))

    def test_usage_faults_exit_2_with_the_reason(self):
        cases = [
            (['--no-such-option'], b"unknown option '--no-such-option'"),
            (['-o'], b"option '-o' needs a value"),
            ([], b'missing '),
        ]
        for name in TOOLS:
            for args, message in cases:
                if name in ('cavelo-dump', 'cavelo-trace', 'cavelo-glyphsheet', 'cavelo-basenotes',
                            'cavelo-voicedata') and args == ['-o']:
                    continue  # no -o option: refused as unknown, as the first row shows
                with self.subTest(name, args=args):
                    done = run([tool(name)] + args)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stdout, b'')
                    self.assertIn(message, done.stderr)
                    self.assertIn(b"Try '" + name.encode() + b" --help'", done.stderr)

    def test_bad_values_exit_2(self):
        cases = [
            ('cavelo-render', [DOCUMENT, '-o', 'x.wav', '--rate', '12k'], b"invalid value '12k' for --rate"),
            ('cavelo-render', [DOCUMENT, '-o', 'x.wav', '--bits', '12'], b"invalid value '12' for --bits"),
            ('cavelo-pages', [DOCUMENT, '-o', 'x', '--resolution', '5000'], b"invalid value '5000' for --resolution"),
            ('cavelo-pages', [DOCUMENT, '-o', '-'], b'-o - is not possible'),
            ('cavelo-trace', [MIDI, '--count-in', '0'], b"invalid value '0' for --count-in"),
            ('cavelo-resdump', [RESOURCE_FILE, '--encoding', 'latin-9'], b"invalid value 'latin-9' for --encoding"),
            ('cavelo-glyphsheet', [GLYPH_MAP, 'x.png', '--columns', '-1'], b"invalid value '-1' for --columns"),
            ('cavelo-basenotes', [self.base, 'x.wav', '0:sixty'], b"invalid note '0:sixty'"),
            ('cavelo-sdbmake', ['--synthetic', '--sf2', 'x.sf2', '-o', 'y'], b'exclude each other'),
            ('cavelo-dump', [DOCUMENT, DOCUMENT], b'unexpected argument'),
        ]
        for name, args, message in cases:
            with self.subTest(name, args=args):
                done = run([tool(name)] + args)
                self.assertEqual((done.returncode, done.stdout), (2, b''), done.stderr)
                self.assertIn(message, done.stderr)

    def test_folders_missing_and_unreadable_inputs_exit_1(self):
        unreadable = os.path.join(self.tmp, 'unreadable')
        with open(unreadable, 'wb') as f:
            f.write(b'GAML')
        os.chmod(unreadable, 0)
        can_deny = os.geteuid() != 0  # root reads every file
        for name, row in TOOLS.items():
            out = os.path.join(self.tmp, name + '-never')
            kinds = [('folder', self.tmp, b'is a folder'), ('missing', os.path.join(self.tmp, 'missing'), ENOENT.encode())]
            if can_deny and not row.get('input_is_base'):
                kinds.append(('unreadable', unreadable, os.strerror(13).encode()))
            for kind, path, message in kinds:
                if row.get('input_is_base'):
                    # The base folder is the input: a file where it belongs is refused.
                    path, message = (DOCUMENT, b'not a folder') if kind == 'folder' else (path, message)
                with self.subTest(name, kind=kind):
                    done = run(self.fill(name, {'IN': path, 'OUT': out, 'BASE': path}))
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertEqual(done.stdout, b'')
                    self.assertIn(message, done.stderr)
                    self.assertIn(name.encode() + b': ', done.stderr)
                    self.assertFalse(os.path.exists(out) or os.path.exists(out + '.pdf'))

    def with_fifo_reader(self, fifo):
        got = {}

        def read():
            with open(fifo, 'rb') as f:
                got['bytes'] = f.read()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        return reader, got

    def test_a_fifo_as_output_is_written_in_place(self):
        for name, row in TOOLS.items():
            with self.subTest(name):
                fifo = os.path.join(self.tmp, name + '-fifo' + row.get('suffix', ''))
                os.mkfifo(fifo)
                try:
                    if row.get('folder_output'):
                        done = run([tool(name), '--synthetic', '-o', fifo])
                        self.assertEqual(done.returncode, 1)
                        self.assertIn(b'not a folder', done.stderr)
                    elif row.get('stdout'):
                        reader, got = self.with_fifo_reader(fifo)
                        with open(fifo, 'wb') as out:
                            done = run(self.fill(name, {'IN': row['input']}), stdout=out)
                        reader.join(60)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertTrue(got['bytes'].startswith(row['magic']) and got['bytes'])
                    else:
                        reader, got = self.with_fifo_reader(fifo)
                        out = fifo[:-len(row['suffix'])] if row.get('suffix') else fifo
                        done = run(self.fill(name, {'IN': row['input'] or '', 'OUT': out, 'BASE': self.base}))
                        if done.returncode != 0:
                            open(fifo, 'wb').close()  # lets the reader end
                        reader.join(60)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertTrue(got['bytes'].startswith(row['magic']) and got['bytes'], got['bytes'][:16])
                    self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), 'the FIFO was replaced')
                    self.assertEqual([f for f in os.listdir(self.tmp) if f.startswith(os.path.basename(fifo) + '.')], [])
                finally:
                    os.remove(fifo)

    def test_a_full_disk_is_a_failure(self):
        for name, row in TOOLS.items():
            with self.subTest(name):
                if row.get('folder_output'):
                    done = run([tool(name), '--synthetic', '-o', '/dev/full'])
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(b'not a folder', done.stderr)
                    continue
                if row.get('stdout') or row.get('stdout_args'):
                    args = self.fill(name, {'IN': row['input']}) if row.get('stdout') else \
                        [tool(name)] + [a.replace('{IN}', row['input']) for a in row['stdout_args']]
                    with open('/dev/full', 'wb') as full:
                        done = run(args, stdout=full)
                else:
                    # A link, so that the PDF's name can end in ".pdf".
                    link = os.path.join(self.tmp, name + '-full' + row.get('suffix', ''))
                    os.symlink('/dev/full', link)
                    out = link[:-len(row['suffix'])] if row.get('suffix') else link
                    done = run(self.fill(name, {'IN': row['input'] or '', 'OUT': out, 'BASE': self.base}))
                    self.assertTrue(os.path.islink(link))
                    os.remove(link)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(ENOSPC.encode(), done.stderr)

    def test_a_closed_pipe_is_a_failure(self):
        rows = [
            ('cavelo-dump', [DOCUMENT]),
            ('cavelo-trace', [MIDI]),
            ('cavelo-resdump', [RESOURCE_FILE]),
            ('cavelo-render', [DOCUMENT, '-o', '-']),
            ('cavelo-dump', ['--help']),
        ]
        for name, args in rows:
            with self.subTest(name, args=args):
                read, write = os.pipe()
                os.close(read)
                try:
                    done = run([tool(name)] + args, stdout=write)
                finally:
                    os.close(write)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(os.strerror(32).encode(), done.stderr)

    def test_dash_writes_one_stream_to_standard_output(self):
        rows = [
            ('cavelo-render', [DOCUMENT, '-o', '-'], b'RIFF'),
            ('cavelo-rescomp', [RESOURCE_SOURCE, '-o', '-'], None),
            ('cavelo-resdump', [RESOURCE_FILE, '-o', '-'], None),
            ('cavelo-glyphsheet', [GLYPH_MAP, '-', '--resolution', '36'], b'\x89PNG'),
            ('cavelo-basenotes', [self.base, '-', '0:60'], b'RIFF'),
        ]
        for name, args, magic in rows:
            with self.subTest(name):
                done = run([tool(name)] + args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertFalse(os.path.exists('-'))
                if magic:
                    self.assertTrue(done.stdout.startswith(magic), done.stdout[:16])
                else:
                    # The same bytes as the file the tool writes when named.
                    named = os.path.join(self.tmp, name + '-named')
                    self.assertEqual(run([tool(name)] + args[:-1] + [named]).returncode, 0)
                    with open(named, 'rb') as f:
                        self.assertEqual(done.stdout, f.read())

    def test_pages_names_and_fonts(self):
        out = os.path.join(self.tmp, 'pages', 'out')
        os.makedirs(os.path.dirname(out))
        done = run([tool('cavelo-pages'), DOCUMENT, '-o', out + '.png', '--resolution', '36'])
        self.assertEqual((done.returncode, done.stderr), (0, b''))
        self.assertEqual(done.stdout.decode().split(), [out + '-1.png'])
        self.assertTrue(os.path.exists(out + '-1.png'))
        # A named font folder without the music font, and a tool that runs
        # from a folder without Fonts/: no boxes for notes, a failure.
        empty = os.path.join(self.tmp, 'no-fonts')
        os.mkdir(empty)
        done = run([tool('cavelo-pages'), DOCUMENT, '-o', out, '--fonts', empty])
        self.assertEqual(done.returncode, 1)
        self.assertIn(b'no music font in ' + empty.encode(), done.stderr)
        moved = os.path.join(empty, 'cavelo-pages')
        shutil.copy(tool('cavelo-pages'), moved)
        done = run([moved, DOCUMENT, '-o', out])
        self.assertEqual((done.returncode, done.stdout), (1, b''))
        self.assertIn(b'no Fonts/Sbrevina.ttf in the application folder ' + empty.encode() + b'/', done.stderr)

    def test_data_a_tool_does_not_use_is_not_asked_for(self):
        # Run from a folder holding none of the program's data: a tool that
        # only reads finds nothing missing; one that needs data says which.
        bare = os.path.join(self.tmp, 'bare')
        os.mkdir(bare)
        for name in ['cavelo-dump', 'cavelo-trace', 'cavelo-render']:
            shutil.copy(tool(name), bare)
        wav = os.path.join(self.tmp, 'bare.wav')
        for args in [['cavelo-dump', MIDI], ['cavelo-trace', MIDI], ['cavelo-render', MIDI, '--sine', '-o', wav],
                     ['cavelo-dump', DOCUMENT]]:
            with self.subTest(args=args):
                done = run([os.path.join(bare, args[0])] + args[1:])
                self.assertEqual((done.returncode, done.stderr), (0, b''))
        # The render plays the sound base by default, so without one it says so.
        done = run([os.path.join(bare, 'cavelo-render'), MIDI, '-o', wav])
        self.assertEqual((done.returncode, done.stdout), (1, b''))
        self.assertIn(b'no ZAZurod/Velk.sdb in the application folder ' + bare.encode() + b'/', done.stderr)
        done = run([os.path.join(bare, 'cavelo-trace'), MIDI, '--style', 'Pop eighths'])
        self.assertEqual((done.returncode, done.stdout), (1, b''))
        self.assertIn(b'no Cavelo Player.rsr in the application folder ' + bare.encode() + b'/', done.stderr)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
