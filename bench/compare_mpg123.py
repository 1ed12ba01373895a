#!/usr/bin/env python3
"""Decoding speed of our Layer III decoder against mpg123, side by side on
one core. The files are made the way the decoder's test fixtures are (lame
over the Ogg music of powermanga-data and bumprace-data, decoded with
oggdec, and over sox tones), only longer. Ours: bench_synth_mp3_decode
(decoding to memory); mpg123: `mpg123 -q -t` (decoding, no output), with
`--cpu generic` and with its default decoder. Each is the best of REPEATS
runs; the ratios are mpg123's time over ours (above 1: we are faster).

usage: bench/compare_mpg123.py BUILD_DIR [CORE] [REPEATS]
(BUILD_DIR an optimised build with the benchmarks, e.g. build/release.)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

SECONDS = 60


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_files(work):
    music = os.path.join(work, "music.wav")
    flying = os.path.join(work, "flying.wav")
    sweep = os.path.join(work, "sweep.wav")
    run(["oggdec", "-Q", "-o", os.path.join(work, "pm.wav"),
         "/usr/share/games/powermanga/sound/handheld_console/music_game.ogg"])
    run(["oggdec", "-Q", "-o", os.path.join(work, "br.wav"), "/usr/share/games/bumprace/sound/Flying_me_softly.ogg"])
    run(["sox", os.path.join(work, "pm.wav"), "-b", "16", music, "repeat", "20", "trim", "0", str(SECONDS)])
    run(["sox", os.path.join(work, "br.wav"), "-b", "16", flying, "repeat", "20", "trim", "0", str(SECONDS)])
    run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "2", sweep, "synth", str(SECONDS), "sine", "40-16000",
         "sine", "16000-40", "vol", "0.8"])
    files = []
    for name, source, options in [("music-44k-128.mp3", music, ["-b", "128", "--resample", "44.1"]),
                                  ("music-48k-320.mp3", music, ["-b", "320", "-m", "s", "--resample", "48"]),
                                  ("flying-44k-v2.mp3", flying, ["-V", "2", "--resample", "44.1"]),
                                  ("flying-22k-64.mp3", flying, ["-b", "64", "--resample", "22.05"]),
                                  ("sweep-44k-v0.mp3", sweep, ["-V", "0"])]:
        path = os.path.join(work, name)
        run(["lame", "--quiet"] + options + [source, path])
        files.append(path)
    return files


def best_of(repeats, fn):
    return min(fn() for _ in range(repeats))


def timed(args):
    def once():
        start = time.perf_counter()
        run(args)
        return time.perf_counter() - start
    return once


def ours(bench, core, path):
    def once():
        env = dict(os.environ, CAVELO_MP3_BENCH_FILES=path)
        out = subprocess.run(["taskset", "-c", core, bench, "--benchmark_format=json",
                              "--benchmark_min_time=1"], env=env, check=True,
                             capture_output=True, text=True).stdout
        result = json.loads(out)["benchmarks"][0]
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[result["time_unit"]]
        return result["real_time"] * scale
    return once


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    core = sys.argv[2] if len(sys.argv) > 2 else "3"
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    bench = os.path.join(build, "bench", "bench_synth_mp3_decode")
    if not os.path.exists(bench):
        sys.exit(f"{bench} is missing: build the benchmarks in an optimised build")
    with tempfile.TemporaryDirectory() as work:
        print(f"{'file':22} {'ours s':>8} {'generic s':>10} {'default s':>10} {'generic/ours':>13} {'default/ours':>13}")
        totals = [0.0, 0.0, 0.0]
        for path in make_files(work):
            mine = best_of(repeats, ours(bench, core, path))
            generic = best_of(repeats, timed(["taskset", "-c", core, "mpg123", "--cpu", "generic", "-q", "-t", path]))
            default = best_of(repeats, timed(["taskset", "-c", core, "mpg123", "-q", "-t", path]))
            for i, v in enumerate((mine, generic, default)):
                totals[i] += v
            print(f"{os.path.basename(path):22} {mine:8.3f} {generic:10.3f} {default:10.3f} "
                  f"{generic / mine:13.2f} {default / mine:13.2f}")
        print(f"{'all':22} {totals[0]:8.3f} {totals[1]:10.3f} {totals[2]:10.3f} "
              f"{totals[1] / totals[0]:13.2f} {totals[2] / totals[0]:13.2f}")


if __name__ == "__main__":
    main()
