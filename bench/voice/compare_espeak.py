#!/usr/bin/env python3
"""The singing voice's speed beside espeak-ng's Klatt voice.

Runs the voice synthesis benchmark (bench_voice_synthesis, from a Release
build) pinned to one core, then has `espeak-ng -v en+klatt` speak a text
into a WAV file in a temporary folder, measuring its CPU time, and prints
seconds of output per CPU second for each:

    bench/voice/compare_espeak.py BUILD_DIR [--core N]

The goals are 200 times real time per choir voice on the formant path and 50
on the spectral path; espeak-ng's figure is for reference only.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import wave

TEXT = (
    "Twinkle, twinkle, little star, how I wonder what you are. Up above the "
    "world so high, like a diamond in the sky. When the blazing sun is gone, "
    "when he nothing shines upon, then you show your little light, twinkle, "
    "twinkle, all the night. Then the traveller in the dark thanks you for "
    "your tiny spark; he could not see which way to go, if you did not "
    "twinkle so. "
) * 4


def run_benchmark(build, core):
    program = os.path.join(build, "bench", "bench_voice_synthesis")
    if not os.path.exists(program):
        sys.exit(f"{program} is missing: build a Release tree with --target bench_voice_synthesis")
    out = subprocess.run(
        ["taskset", "-c", str(core), program, "--benchmark_format=json", "--benchmark_min_time=1"],
        check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["rtf"] for b in json.loads(out)["benchmarks"]}


def run_espeak(core):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "speech.wav")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["taskset", "-c", str(core), "espeak-ng", "-v", "en+klatt", "-w", path, TEXT],
                       check=True, capture_output=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        with wave.open(path) as w:
            seconds = w.getnframes() / w.getframerate()
    return seconds, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--core", type=int, default=3)
    args = parser.parse_args()
    figures = run_benchmark(args.build, args.core)
    seconds, cpu = run_espeak(args.core)
    print(f"{'path':34} {'output s per CPU s':>20}")
    for name, rtf in figures.items():
        goal = 200 if "Formant" in name else 50
        print(f"{name:34} {rtf:20.1f}   (goal {goal})")
    print(f"{'espeak-ng -v en+klatt':34} {seconds / cpu if cpu > 0 else float('inf'):20.1f}"
          f"   ({seconds:.1f} s of speech in {cpu:.2f} CPU s)")


if __name__ == "__main__":
    main()
