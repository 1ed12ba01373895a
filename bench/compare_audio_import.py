#!/usr/bin/env python3
"""Audio import speed against sox and oggdec, side by side on one core.
The files are one minute long: a WAV and an AIFF of 16-bit stereo at 44.1
kHz and a 24-bit stereo WAV at 96 kHz (sox over the Ogg music of
powermanga-data), the Ogg files of powermanga-data and bumprace-data, and
MP3s lame makes of the same minute (128, 320 kbit/s, VBR, mono at 22.05
kHz, 48 kHz).
Ours: bench_import_audio_files (the audio-file probe into a temporary
sample file: the user's road). Theirs: `sox FILE -t raw OUT` for WAV and
AIFF, `oggdec -R -o OUT FILE` for Ogg, `mpg123 -t` (with `--cpu generic`,
its portable decoder, and without) and `mpg123 --cpu generic -w OUT` for MP3, each writing into the same temporary folder. Each is the
best of REPEATS runs; the ratio is their time over ours (above 1: we are
faster).

usage: bench/compare_audio_import.py BUILD_DIR [CORE] [REPEATS]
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
    music = os.path.join(work, "pm.wav")
    run(["oggdec", "-Q", "-o", music, "/usr/share/games/powermanga/sound/handheld_console/music_game.ogg"])
    files = []
    for name, options in [("music-44k-16.wav", ["-r", "44100", "-b", "16"]),
                          ("music-44k-16.aiff", ["-r", "44100", "-b", "16"]),
                          ("music-96k-24.wav", ["-r", "96000", "-b", "24"])]:
        path = os.path.join(work, name)
        run(["sox", music] + options + [path, "repeat", "20", "trim", "0", str(SECONDS)])
        files.append(path)
    files += ["/usr/share/games/powermanga/sound/handheld_console/music_game.ogg",
              "/usr/share/games/bumprace/sound/Flying_me_softly.ogg"]
    # MPEG audio as lame writes it from the same music, at the rates and
    # modes people use.
    for name, options in [("music-128k.mp3", ["-b", "128"]),
                          ("music-320k.mp3", ["-b", "320"]),
                          ("music-vbr.mp3", ["-V", "2"]),
                          ("music-mono-22k.mp3", ["-m", "m", "--resample", "22.05", "-b", "64"]),
                          ("music-48k.mp3", ["--resample", "48", "-b", "192"])]:
        path = os.path.join(work, name)
        run(["lame", "--quiet"] + options + [files[0], path])
        files.append(path)
    return files


def best_of(repeats, fn):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    core = sys.argv[2] if len(sys.argv) > 2 else "3"
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    bench = os.path.join(build, "bench", "bench_import_audio_files")
    pin = ["taskset", "-c", core]
    with tempfile.TemporaryDirectory() as work:
        files = make_files(work)
        out = os.path.join(work, "out.raw")
        env = dict(os.environ, CAVELO_AUDIO_BENCH_FILES=":".join(files), TMPDIR=work)
        result = subprocess.run(pin + [bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repeats,
                                       "--benchmark_report_aggregates_only=false"],
                                check=True, capture_output=True, text=True, env=env)
        ours = {}
        for b in json.loads(result.stdout)["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            name = b["name"].split("/", 1)[1].split("/")[0]
            seconds = b["real_time"] / 1000.0
            ours[name] = min(ours.get(name, seconds), seconds)
        print("%-28s %10s %10s %7s  %s" % ("file", "ours (s)", "theirs (s)", "ratio", "theirs"))
        for f in files:
            name = os.path.basename(f)
            if f.endswith(".ogg"):
                peers = [("oggdec -R", ["oggdec", "-Q", "-R", "-o", out, f])]
            elif f.endswith(".mp3"):
                # -t decodes and writes nothing; -s writes the samples as we do.
                peers = [("mpg123 -t --cpu generic", ["mpg123", "-q", "-t", "--cpu", "generic", f]),
                         ("mpg123 -t", ["mpg123", "-q", "-t", f]),
                         ("mpg123 -w --cpu generic", ["mpg123", "-q", "--cpu", "generic", "-w", out, f])]
            else:
                peers = [("sox", ["sox", f, "-t", "raw", out])]
            for label, command in peers:
                theirs = best_of(repeats, lambda: run(pin + command))
                print("%-28s %10.3f %10.3f %7.2f  %s" % (name, ours[name], theirs, theirs / ours[name], label))
    return 0


if __name__ == "__main__":
    sys.exit(main())
