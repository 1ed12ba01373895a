#!/usr/bin/env python3
"""cavelo-render killed mid-file leaves its staged "<out>.XXXXXX" beside the
output; the next run to that output removes it before it writes, and leaves
alone what is not its own: a link of the pattern, another target's file, a
file a running render holds. A FIFO or a device given as the document is
refused at once with the tools' message.

usage: check_render_killed.py CAVELO_RENDER WORK_FOLDER
"""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'player', 'e2e'))
from midi_fixture import write_midi  # noqa: E402

render, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = dict(os.environ, SDL_AUDIODRIVER='dummy')
failures = []


def check(what, condition):
    if not condition:
        failures.append(what)
        print('FAIL:', what)
    return condition


def staged(name):
    return sorted(f for f in os.listdir(work) if f.startswith(name + '.') and len(f) == len(name) + 7)


long_tune = os.path.join(work, 'long.mid')
write_midi(long_tune, [(60 + i % 12, 1) for i in range(4000)])  # about 17 minutes at 240 a minute
short_tune = os.path.join(work, 'short.mid')
write_midi(short_tune, [(60, 1), (64, 1)])
out = os.path.join(work, 'out.wav')

# Killed while it writes.
proc = subprocess.Popen([render, long_tune, '-o', out], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
end = time.time() + 60
while time.time() < end and proc.poll() is None:
    left = staged('out.wav')
    if left and os.path.getsize(os.path.join(work, left[0])) > 1 << 20:
        break
    time.sleep(0.05)
proc.send_signal(signal.SIGKILL)
proc.wait()
left = staged('out.wav')
check('the killed run left its staged file (%s)' % left, len(left) == 1)

# Beside it: a link of the pattern, another output's file, and a file a
# living render holds (taken by a second render of the long tune).
elsewhere = os.path.join(work, 'elsewhere.wav')
with open(elsewhere, 'wb') as f:
    f.write(b'kept')
os.symlink(elsewhere, os.path.join(work, 'out.wav.L1nk00'))
with open(os.path.join(work, 'other.wav.Abc123'), 'wb') as f:
    f.write(b'not this output')
living = subprocess.Popen([render, long_tune, '-o', out], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
# Its start may already remove the killed run's file: wait for its own.
def living_files():
    return [f for f in staged('out.wav') if f not in left and f != 'out.wav.L1nk00']


end = time.time() + 30
while time.time() < end and not living_files():
    time.sleep(0.05)
held = living_files()
check('the living render made its own file', len(held) == 1)

started = time.time()
result = subprocess.run([render, short_tune, '-o', out], env=env, capture_output=True, text=True, timeout=120)
check('the next run succeeds: %s' % result.stderr[-300:], result.returncode == 0)
after = staged('out.wav')
check('the killed run\'s file is gone after the next run, got %s' % after, left[0] not in after if left else True)
check('a link of the pattern is left and not followed', os.path.islink(os.path.join(work, 'out.wav.L1nk00'))
      and open(elsewhere, 'rb').read() == b'kept')
check('another output\'s file is left', os.path.exists(os.path.join(work, 'other.wav.Abc123')))
check('a living render\'s file is left', all(h in after for h in held))
living.send_signal(signal.SIGTERM)
living.wait()

# Special files as the document: refused at once, with the tools' words.
fifo = os.path.join(work, 'fifo.mid')
os.mkfifo(fifo)
for name, path in (('fifo', fifo), ('device', '/dev/zero'), ('folder', work)):
    began = time.time()
    result = subprocess.run([render, path, '-o', os.path.join(work, 'x.wav')], env=env, capture_output=True,
                            text=True, timeout=30)
    took = time.time() - began
    want = 'is a folder' if name == 'folder' else 'not a regular file'
    check('%s: refused with "%s", got %r' % (name, want, result.stderr[-200:]),
          result.returncode == 1 and want in result.stderr)
    print('%s refused in %.3f s (the whole run)' % (name, took))

if failures:
    print('%d failures' % len(failures))
    sys.exit(1)
print('all passed')
