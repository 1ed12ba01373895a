#!/usr/bin/python3
"""CPU while the player plays a score, by thread.

The player of BUILD_DIR opens SCORE by argument on a private Xvfb with SDL's
disk audio driver, Space plays it, and for SECONDS the CPU time of each of
its threads is read from /proc (utime + stime). Printed: the whole
process's share of one core, each thread's, by its name, and the main
loop's work per pass while playing (p50, p99 and max in microseconds over
each 600 passes, from the start-up probe). With --mixer the M key opens
the mixer panel before the tune starts, so that its meters are drawn while
it plays; each thread's time is also given per chunk of CHUNK_FRAMES frames
at RATE (the render thread's cost per chunk, to hold against a run without
the panel). Run it on a Release build: a sanitizer build costs several
times as much.

usage: bench/player_cpu.py BUILD_DIR SCORE [--seconds N] [--mixer]
Needs xdotool, Xvfb.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_player import player_window, start_display, xdo  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')
RATE = 44100
CHUNK_FRAMES = 220  # the render's chunk at the default output settings


def thread_times(pid):
    """{thread id: (name, cpu seconds)} of the process's threads."""
    times = {}
    task = '/proc/%d/task' % pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, 'stat')) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index('(') + 1:stat.rindex(')')]
        fields = stat[stat.rindex(')') + 2:].split()
        times[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / TICKS)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('score')
    parser.add_argument('--seconds', type=float, default=20.0)
    parser.add_argument('--mixer', action='store_true', help='open the mixer panel before playing')
    parser.add_argument('--perf', action='store_true', help='also sample the main thread with perf and print its top')
    args = parser.parse_args()
    player = os.path.join(args.build, 'src', 'apps', 'cavelo-player')
    if not os.path.exists(player):
        found = [os.path.join(d, f) for d, _, fs in os.walk(args.build) for f in fs if f == 'cavelo-player']
        player = found[0] if found else player
    xvfb, display = start_display()
    if not xvfb:
        print('no Xvfb')
        return 77
    home = tempfile.mkdtemp(prefix='cavelo-cpu-')
    config = os.path.join(home, '.config')
    prefs = os.path.join(config, 'Vantrel Preferences')
    os.makedirs(prefs, exist_ok=True)
    with open(os.path.join(prefs, 'CaveloPlayerPrefv640.cfg'), 'wb') as f:
        f.write(b'\x00\x00')
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='disk',
               SDL_DISKAUDIOFILE=os.path.join(home, 'audio.raw'), HOME=home, XDG_CONFIG_HOME=config,
               XDG_DATA_HOME=os.path.join(home, '.local', 'share'))
    env.pop('CAVELO_APP_DIR', None)
    # The probe writes the idle step's percentiles every 600 steps while playing.
    env['CAVELO_STARTUP_PROBE'] = '1'
    log = open(os.path.join(home, 'stderr.txt'), 'wb')
    proc = subprocess.Popen([player, args.score], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=log)
    try:
        window, deadline = '', time.time() + 30
        while not window and time.time() < deadline and proc.poll() is None:
            window = player_window(env, proc, exact=False)
            time.sleep(0.2)
        if not window:
            print('no window')
            return 1
        time.sleep(2.0)
        xdo(env, 'windowfocus', '--sync', window)
        time.sleep(0.3)
        if args.mixer:
            xdo(env, 'key', '--window', window, 'm')
            time.sleep(0.5)
        xdo(env, 'key', '--window', window, 'space')
        # Past the start: the score is laid out and the first blocks rendered.
        time.sleep(2.0)
        before, start = thread_times(proc.pid), time.time()
        samples = os.path.join(home, 'perf.data')
        if args.perf and shutil.which('perf'):
            subprocess.run(['perf', 'record', '-q', '--call-graph', 'dwarf,16384', '-F', '199', '-t', str(proc.pid), '-o', samples, '--', 'sleep',
                            str(args.seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            time.sleep(args.seconds)
        after, wall = thread_times(proc.pid), time.time() - start
        by_name = {}
        for tid, (name, cpu) in after.items():
            used = cpu - before.get(tid, (name, 0.0))[1]
            # Threads that keep the program's name are told apart by their id;
            # the main thread's id is the process's.
            label = name if name != os.path.basename(player)[:15] else ('main' if tid == proc.pid else
                                                                          '%s/%d' % (name, tid))
            by_name[label] = by_name.get(label, 0.0) + used
        total = sum(by_name.values())
        chunks = wall * RATE / CHUNK_FRAMES
        print('%s%s: %.1f %% of one core over %.1f s' % (os.path.basename(args.score),
                                                       ' with the mixer shown' if args.mixer else '',
                                                       100 * total / wall, wall))
        for name, used in sorted(by_name.items(), key=lambda kv: -kv[1]):
            if used > 0:
                print('  %-16s %5.1f %%  %7.1f us a chunk' % (name, 100 * used / wall, 1e6 * used / chunks))
        log.flush()
        with open(os.path.join(home, 'stderr.txt'), 'rb') as f:
            steps = [line.split()[2:] for line in f.read().decode('utf-8', 'replace').splitlines()
                     if line.startswith('startup: idle step')]
        for words in steps[-5:]:
            print('idle step while playing (us): %s' % ' '.join(words))
        if os.path.exists(samples):
            report = subprocess.run(['perf', 'report', '-i', samples, '--stdio', '--children', '--sort', 'symbol', '-g', 'none',
                                     '--percent-limit', '4'], capture_output=True, text=True).stdout
            print('main thread, by function:')
            print('\n'.join(line for line in report.splitlines() if line.strip() and not line.startswith('#')))
        return 0
    finally:
        proc.kill()
        proc.wait()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
